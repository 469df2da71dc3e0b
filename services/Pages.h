#pragma once
// The public web pages: terms of use, privacy policy and the page of an uploaded photo.
#include <string>

namespace services {

std::string termsOfUsePage();
std::string privacyPolicyPage();
// `id` has been checked to be a photo id; `publicBaseUrl` ends in "/". The photo is shown at
// `width` by `height` pixels, its own size, when they are known (not 0).
std::string photoPage(const std::string& id, const std::string& publicBaseUrl, int width = 0,
                      int height = 0);
std::string notFoundPage();

}  // namespace services
