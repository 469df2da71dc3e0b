#pragma once
// Pictures written for tests as the outside world sends them: PNG and JPEG bytes in memory, of any
// size (a PNG is written a row at a time, so one of 8000 x 8000 never exists decoded here).
#include <cstdint>
#include <functional>
#include <string>

namespace test {

// RGBA of the pixel at (x, y).
using PixelFn = std::function<std::uint32_t(int x, int y)>;

inline std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  return (std::uint32_t{r} << 24) | (std::uint32_t{g} << 16) | (std::uint32_t{b} << 8) | a;
}

std::string pngBytes(int w, int h, const PixelFn& pixel, bool interlaced = false,
                     bool solid = false);
// One colour all over, quick to write at any size.
std::string pngSolid(int w, int h, std::uint32_t colour);
std::string jpegBytes(int w, int h, const PixelFn& pixel, int quality = 90);
// A PNG whose header names w x h but that ends right after it.
std::string pngHeaderOnly(int w, int h);

}  // namespace test
