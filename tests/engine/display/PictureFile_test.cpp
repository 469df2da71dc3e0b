// Pictures from outside: sized from the header before decoding, decoded reduced when larger than
// what is kept, refused when beyond any use.
#include "engine/display/PictureFile.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "support/Pictures.h"

namespace {

using engine::decodePicture;
using engine::PictureLimits;
using test::rgba;

// The pixel at (x, y) of a decoded picture as RGBA.
std::uint32_t at(SDL_Surface* s, int x, int y) {
  Uint32 px = 0;
  // Rows are pitch bytes apart, which can exceed width times 4, and the fixed 4 bytes per pixel
  // mean only 32-bit surfaces can be read here. No bounds are checked, so x and y must lie inside
  // the surface.
  std::memcpy(&px, static_cast<unsigned char*>(s->pixels) + y * s->pitch + x * 4, 4);
  Uint8 r, g, b, a;
  // Going through the surface's format keeps the expected colours independent of its channel
  // order.
  SDL_GetRGBA(px, s->format, &r, &g, &b, &a);
  return rgba(r, g, b, a);
}

TEST(PictureFile, LargePicturesAreDecodedReducedToFitAndSmallOnesAsTheyAre) {
  const auto stripes = [](int x, int) { return x % 2 ? rgba(255, 0, 0) : rgba(0, 0, 255); };
  struct Case {
    const char* what;
    std::string bytes;
    PictureLimits limits;
    int srcW, srcH, outW, outH;
  };
  // Sizes shrink by a whole factor and partial blocks round up: 3000 x 100 within 1000 is divided
  // by 3, giving 1000 x 34. The large JPEG ends at an eighth, 300 x 200, although a fifth (480 x
  // 320) would already fit.
  const Case cases[] = {
      {"small PNG",
       test::pngBytes(40, 30, stripes),
       {.maxWidth = 64, .maxHeight = 64},
       40,
       30,
       40,
       30},
      {"8000 x 8000 PNG, a small file",
       test::pngSolid(8000, 8000, rgba(9, 8, 7)),
       {.maxWidth = 1136, .maxHeight = 1136},
       8000,
       8000,
       1000,
       1000},
      {"wide PNG, its width decides",
       test::pngBytes(3000, 100, stripes),
       {.maxWidth = 1000, .maxHeight = 1000},
       3000,
       100,
       1000,
       34},
      {"JPEG, libjpeg's scaling and the rest averaged",
       test::jpegBytes(2400, 1600, stripes),
       {.maxWidth = 500, .maxHeight = 500},
       2400,
       1600,
       300,
       200},
      {"JPEG within the limits",
       test::jpegBytes(300, 200, stripes),
       {.maxWidth = 500, .maxHeight = 500},
       300,
       200,
       300,
       200},
      {"small interlaced PNG reduced whole",
       test::pngBytes(300, 300, stripes, true),
       {.maxWidth = 200, .maxHeight = 200},
       300,
       300,
       150,
       150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const auto pic = decodePicture(c.bytes, c.limits, &why);
    ASSERT_TRUE(pic) << why;
    EXPECT_EQ(pic->sourceWidth, c.srcW);
    EXPECT_EQ(pic->sourceHeight, c.srcH);
    EXPECT_EQ(pic->surface->w, c.outW);
    EXPECT_EQ(pic->surface->h, c.outH);
    EXPECT_LE(pic->surface->w, c.limits.maxWidth);
    EXPECT_LE(pic->surface->h, c.limits.maxHeight);
  }
}

// All eight pixels fall into one block. Opacity averages to 4 * 255 / 8 = 127.5, rounded to 128,
// while blue stays 255 because clear pixels carry no weight; a plain average would give a
// half-strength purple.
TEST(PictureFile, ReducingAveragesColoursByTheirOpacity) {
  // Left half opaque blue, right half clear red: the clear red must not tint the blue.
  const auto bytes = test::pngBytes(
      4, 2, [](int x, int) { return x < 2 ? rgba(0, 0, 255, 255) : rgba(255, 0, 0, 0); });
  const auto pic = decodePicture(bytes, {.maxWidth = 1, .maxHeight = 1});
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->surface->w, 1);
  EXPECT_EQ(at(pic->surface.get(), 0, 0), rgba(0, 0, 255, 128));
}

TEST(PictureFile, RefusedBeforeDecoding) {
  struct Case {
    const char* what;
    std::string bytes;
    PictureLimits limits;
  };
  // Empty limits leave the defaults in force. The cut at 20 bytes falls after the PNG width and
  // before its height. The 3000 x 3000 header is valid in itself, so that case fails only for want
  // of pixel data. The length 14 counts the 8 signature bytes plus 6 of text and must follow any
  // change to the literal.
  const Case cases[] = {
      {"a header naming more pixels than any use", test::pngHeaderOnly(100000, 100000), {}},
      {"just over the pixel budget", test::pngHeaderOnly(8193, 8192), {}},
      {"a large interlaced picture",
       test::pngBytes(
           900, 900, [](int, int) { return rgba(1, 2, 3); }, true),
       {.maxWidth = 100, .maxHeight = 100}},
      {"neither PNG nor JPEG", "GIF89a......", {}},
      {"PNG signature and then HTML", std::string("\x89PNG\r\n\x1a\n<html>", 14), {}},
      {"a header cut short", test::pngHeaderOnly(64, 64).substr(0, 20), {}},
      {"sound header, no pixels",
       test::pngHeaderOnly(3000, 3000),
       {.maxWidth = 100, .maxHeight = 100}},
      {"a file over the byte limit",
       test::pngBytes(8, 8, [](int, int) { return 0u; }),
       {.maxFileBytes = 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the check below.
    std::string why;
    EXPECT_FALSE(decodePicture(c.bytes, c.limits, &why));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
