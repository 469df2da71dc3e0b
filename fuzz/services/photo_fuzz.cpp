// Photo upload decoding: any bytes are refused or give a picture that decodes again to the same
// size (what is stored is always a clean picture), and whose header states that size.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "services/Media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int kMaxSide = 512;  // keeps each run quick; the limit itself is part of the test
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)services::pictureSize(bytes);  // any bytes: read, never past their end
  const auto first = services::reencodePhoto(bytes, kMaxSide);
  const auto* clean = std::get_if<services::CleanPhoto>(&first);
  if (!clean) return 0;
  if (clean->width < 1 || clean->height < 1 || clean->width > kMaxSide ||
      clean->height > kMaxSide) {
    __builtin_trap();
  }
  const auto again = services::reencodePhoto(clean->picture.bytes, kMaxSide);
  const auto* second = std::get_if<services::CleanPhoto>(&again);
  if (!second || second->width != clean->width || second->height != clean->height ||
      second->picture.mime != clean->picture.mime) {
    __builtin_trap();
  }
  const auto stated = services::pictureSize(clean->picture.bytes);
  if (!stated || stated->width != clean->width || stated->height != clean->height) __builtin_trap();
  return 0;
}
