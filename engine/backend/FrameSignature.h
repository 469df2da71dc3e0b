#pragma once
// What a frame draws, as a list of drawing operations, each summed up by a hash of everything
// that decides its pixels and the pixel box it can touch. Two frames' lists give the boxes
// whose pixels differ: a frame that draws what the screen already shows needs nothing drawn,
// one that changes a counter needs the counter's box drawn again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/DisplayObject.h"

namespace engine {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int right() const { return x + w; }
  int bottom() const { return y + h; }
  long long area() const { return empty() ? 0 : static_cast<long long>(w) * h; }
  bool operator==(const PixelRect&) const = default;
};

PixelRect intersect(const PixelRect& a, const PixelRect& b);
PixelRect unite(const PixelRect& a, const PixelRect& b);
bool overlaps(const PixelRect& a, const PixelRect& b);
bool contains(const PixelRect& outer, const PixelRect& inner);
// The pixels a box in pixel coordinates touches, widened by `pad` on each side.
PixelRect coverOf(const Rect& pixels, int pad);

struct DrawOp {
  std::uint64_t hash = 0;
  PixelRect box;
  // True when drawing only part of its box (clipped) gives exactly the pixels the whole draw
  // gives there (an unscaled blit); otherwise a repaint takes its whole box or none of it.
  bool clipSafe = false;
};

// A hash of the values that decide one operation's pixels. Single values go in a word at a
// step, inline: a frame of thousands of sprites hashes every one of them.
class OpHash {
 public:
  void add(const void* p, std::size_t n);
  void add(double v) {
    std::uint64_t w;
    std::memcpy(&w, &v, sizeof w);
    mix(w);
  }
  void add(int v) { mix(static_cast<std::uint32_t>(v)); }
  void add(const void* ptr) { mix(reinterpret_cast<std::uintptr_t>(ptr)); }
  void add(Color c) {
    mix(static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
        static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24);
  }
  void add(Rect r) {
    add(r.x);
    add(r.y);
    add(r.w);
    add(r.h);
  }
  void add(const PixelRect& r) {
    add(r.x);
    add(r.y);
    add(r.w);
    add(r.h);
  }
  void add(const Affine& m) {
    add(m.a);
    add(m.b);
    add(m.c);
    add(m.d);
    add(m.tx);
    add(m.ty);
  }
  void add(const std::string& s) {
    add(static_cast<int>(s.size()));
    add(s.data(), s.size());
  }
  std::uint64_t value() const { return h_; }

 private:
  // FNV-1a on words, with the high half folded back in so that every bit reaches the low ones.
  void mix(std::uint64_t w) {
    h_ = (h_ ^ w) * 0x100000001b3ull;
    h_ ^= h_ >> 32;
  }

  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

struct FrameSignature {
  std::uint64_t setup = 0;  // screen size, clear colour, content placement
  std::vector<DrawOp> ops;
  std::uint64_t whole() const;
};

// Boxes to draw again so that a screen showing `before` shows `after`, within `screen`; the
// whole screen when `before` cannot be reused (other set-up) or when the boxes would cover most
// of it anyway. Each operation that is not clip-safe lies wholly inside a box or outside all.
std::vector<PixelRect> repaintBoxes(const FrameSignature& before, const FrameSignature& after,
                                    const PixelRect& screen);

}  // namespace engine
