#pragma once
// Pictures written from the renderer (screenshots, saved photos): ARGB pixels encoded as PNG or
// JPEG in memory and stored through the storage layer's atomic write, so a reader never sees
// half a picture and a crash never leaves one.
#include <cstdint>
#include <filesystem>
#include <string>

namespace engine {

struct ImageEncoding {
  bool jpeg = false;
  int quality = 90;        // JPEG, 0-100
  bool keepAlpha = false;  // PNG with transparency; otherwise every pixel opaque
  // The pixels were blended onto clear black (an offscreen render): colours are divided back
  // by their alpha when transparency is kept.
  bool blendedOnBlack = false;
};

// `argb` holds w x h pixels, rows top to bottom. False with `error` set on failure.
bool writeImage(const std::filesystem::path& path, int w, int h, const std::uint32_t* argb,
                const ImageEncoding& how, std::string& error);

}  // namespace engine
