/*
 * Encodes ARGB pixels as PNG or JPEG and stores the result as a file. writeImage copies the pixels
 * into an RGBA surface, lets SDL_image encode it into a MemoryOut through a hand-made SDL stream,
 * and passes the finished bytes to the storage layer. Nothing is written to `path` unless the
 * encoding succeeded.
 */
#include "ImageWriter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/storage/Storage.h"

namespace engine {

namespace {

// An SDL stream appending to a string, for the encoders.
struct MemoryOut {
  std::string bytes;
  std::size_t at = 0;
};

size_t writeMem(SDL_RWops* rw, const void* p, size_t size, size_t n) {
  auto* out = static_cast<MemoryOut*>(rw->hidden.unknown.data1);
  const std::size_t len = size * n;
  // Grows only past the end, so after a seek back the encoder overwrites earlier bytes in place.
  if (out->at + len > out->bytes.size()) out->bytes.resize(out->at + len);
  std::memcpy(out->bytes.data() + out->at, p, len);
  out->at += len;
  return n;
}

Sint64 seekMem(SDL_RWops* rw, Sint64 offset, int whence) {
  auto* out = static_cast<MemoryOut*>(rw->hidden.unknown.data1);
  const Sint64 base = whence == RW_SEEK_SET   ? 0
                      : whence == RW_SEEK_CUR ? Sint64(out->at)
                                              : Sint64(out->bytes.size());
  const Sint64 to = base + offset;
  // A position before the start is refused; one past the end is accepted, and the next write fills
  // the gap with zero bytes.
  if (to < 0) return -1;
  out->at = static_cast<std::size_t>(to);
  return to;
}

Sint64 sizeMem(SDL_RWops* rw) {
  return static_cast<Sint64>(static_cast<MemoryOut*>(rw->hidden.unknown.data1)->bytes.size());
}

size_t readNone(SDL_RWops*, void*, size_t, size_t) { return 0; }
int closeMem(SDL_RWops* rw) {
  // Frees only the stream; the MemoryOut belongs to writeImage.
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

bool writeImage(const std::filesystem::path& path, int w, int h, const std::uint32_t* argb,
                const ImageEncoding& how, std::string& error) {
  // RGBA32 means the byte order R, G, B, A on any machine, which the byte writes below rely on.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) {
    error = SDL_GetError();
    return false;
  }
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = argb[static_cast<std::size_t>(y) * w + x];
      std::uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      // Undoes the blend: red 64 at alpha 128 becomes 64 * 255 / 128 = 127. Alpha 0 is left out to
      // avoid dividing by zero.
      if (how.keepAlpha && how.blendedOnBlack && a > 0) {
        r = std::min<std::uint32_t>(255, r * 255 / a);
        g = std::min<std::uint32_t>(255, g * 255 / a);
        b = std::min<std::uint32_t>(255, b * 255 / a);
      }
      row[4 * x] = static_cast<std::uint8_t>(r);
      row[4 * x + 1] = static_cast<std::uint8_t>(g);
      row[4 * x + 2] = static_cast<std::uint8_t>(b);
      row[4 * x + 3] = how.keepAlpha ? static_cast<std::uint8_t>(a) : 255;
    }
  }
  MemoryOut out;
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) {
    SDL_FreeSurface(s);
    error = SDL_GetError();
    return false;
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->hidden.unknown.data1 = &out;
  rw->write = writeMem;
  rw->seek = seekMem;
  rw->size = sizeMem;
  rw->read = readNone;
  rw->close = closeMem;
  // The argument 1 makes SDL_image close the stream, which frees `rw` through closeMem; it must
  // not be used afterwards.
  const int rc = how.jpeg ? IMG_SaveJPG_RW(s, rw, 1, std::clamp(how.quality, 0, 100))
                          : IMG_SavePNG_RW(s, rw, 1);
  SDL_FreeSurface(s);
  if (rc != 0 || out.bytes.empty()) {
    error = IMG_GetError();
    return false;
  }
  if (!Storage::writeFileAtomic(path, out.bytes)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace engine
