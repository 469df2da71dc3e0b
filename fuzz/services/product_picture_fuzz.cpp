// Admin product pictures: any bytes are refused or give a picture that decodes again, whole, to a
// size within the product picture's bounds (what is stored and served is always a clean picture).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "services/Admin.h"
#include "services/Media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto clean =
      services::cleanProductPicture(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto* picture = std::get_if<services::Picture>(&clean);
  if (!picture) return 0;
  constexpr int kSide = 2048;
  const auto again = services::reencodePhoto(picture->bytes, kSide);
  const auto* second = std::get_if<services::CleanPhoto>(&again);
  if (!second || second->picture.mime != picture->mime || second->width < 1 || second->height < 1 ||
      second->width > kSide || second->height > kSide) {
    __builtin_trap();
  }
  return 0;
}
