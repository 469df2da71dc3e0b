#pragma once
// Simple vector pictures of prizes for the demo store, drawn with cairo.
#include <string>

namespace services {

// PNG files, 256 by 256 pixels; empty when cairo fails.
std::string bicyclePicture();
std::string giftCardPicture();
std::string headphonesPicture();

}  // namespace services
