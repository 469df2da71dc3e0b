/*
 * Scales a picture in three stages: an ARGB copy with its colours multiplied by alpha, a pixman
 * pass from that copy into the caller's pixels, then a walk over those pixels dividing the alpha
 * out again. Each stage reads what the one before it left, so their order is fixed. All failures
 * return before the pixman pass writes, so on false the caller's pixels are as they were.
 */
#include "Resample.h"

#include <SDL2/SDL.h>
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

namespace {

// Shrinking by more than this uses the box convolution instead of bilinear sampling.
constexpr double kBilinearLimit = 1.35;

struct PixmanImageDeleter {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

}  // namespace

bool resampleInto(SDL_Surface* src, void* pixels, int pitch, int w, int h) {
  if (!src || !pixels || w <= 0 || h <= 0 || src->w <= 0 || src->h <= 0) return false;
  // pixman's a8r8g8b8 is premultiplied ARGB in native words: SDL's ARGB8888 premultiplied.
  Surface pre(SDL_CreateRGBSurfaceWithFormat(0, src->w, src->h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!pre) return false;
  // Decoded files come in many formats (palettes, RGB without alpha); premultiplying reads 32-bit
  // pixels only.
  Surface argb;
  // From here `src` may point into `argb`, which therefore has to live until the premultiplying is
  // done.
  if (src->format->format != SDL_PIXELFORMAT_ARGB8888) {
    argb.reset(SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) return false;
    src = argb.get();
  }
  if (SDL_LockSurface(src) != 0) return false;
  const int rc = SDL_PremultiplyAlpha(src->w, src->h, src->format->format, src->pixels, src->pitch,
                                      SDL_PIXELFORMAT_ARGB8888, pre->pixels, pre->pitch);
  SDL_UnlockSurface(src);
  if (rc != 0) return false;

  // pixman borrows the pixels of both images. `from` is declared after `pre`, so it is released
  // first and never outlives the memory it reads.
  PixmanImage from(pixman_image_create_bits(PIXMAN_a8r8g8b8, src->w, src->h,
                                            static_cast<std::uint32_t*>(pre->pixels), pre->pitch));
  PixmanImage to(
      pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<std::uint32_t*>(pixels), pitch));
  if (!from || !to) return false;
  // The transform maps destination pixel centres to source coordinates.
  const double sx = double(src->w) / w, sy = double(src->h) / h;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  pixman_image_set_transform(from.get(), &t);
  pixman_image_set_repeat(from.get(), PIXMAN_REPEAT_PAD);
  // Either axis past the limit selects the convolution for both: 300 to 200 pixels is 1.5 and
  // takes it, 260 to 200 is 1.3 and stays bilinear. An axis that is enlarged meanwhile has its
  // filter scale held at 1.
  if (sx > kBilinearLimit || sy > kBilinearLimit) {
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(std::max(sx, 1.0)), pixman_double_to_fixed(std::max(sy, 1.0)),
        PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    if (!params) return false;
    pixman_image_set_filter(from.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    // The image keeps its own copy of the parameters, so they can go at once.
    std::free(params);
  } else {
    pixman_image_set_filter(from.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  pixman_image_composite32(PIXMAN_OP_SRC, from.get(), nullptr, to.get(), 0, 0, 0, 0, 0, 0, w, h);

  // Back to straight alpha, which is what SDL's blending expects.
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      // Dividing changes nothing at alpha 255 and is impossible at 0. In between, a stored 64 at
      // alpha 128 becomes (64 * 255 + 64) / 128 = 128.
      if (a == 0 || a == 255) continue;
      auto un = [a](std::uint32_t c) {
        return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
      };
      row[x] = (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
    }
  }
  return true;
}

}  // namespace engine
