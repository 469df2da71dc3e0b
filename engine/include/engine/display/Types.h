#pragma once
#include <cstdint>

namespace engine {

// Colours on the 0-255 scale the game uses everywhere.
struct Color {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

struct Point {
  double x = 0, y = 0;
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool contains(Point p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  double right() const { return x + w; }
  double bottom() const { return y + h; }
};

// Which point of an object's box its x/y position refers to.
enum class RefPoint {
  TopLeft,
  TopCenter,
  TopRight,
  CenterLeft,
  Center,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight,
};

}  // namespace engine
