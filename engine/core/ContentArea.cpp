/*
 * Derives the logical content size from the screen's pixels, then the scale, offsets and visible
 * bounds that map one onto the other.
 */
#include "engine/core/ContentArea.h"

#include <algorithm>

namespace engine {

ContentArea ContentArea::compute(int W, int H) {
  ContentArea c;
  double w = W, h = H, step = 1;
  for (double k : {1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0}) {
    if (W / k < 320 || H / k < 480) break;
    w = W / k;
    h = H / k;
    step = k;
  }
  // Below step 2 the tighter side is brought to its base: 480x800 stops at step 1.5, f is 2/3,
  // giving 320x533.3.
  if (step < 2) {
    const double f = std::max(320.0 / W, 480.0 / H);
    w = W * f;
    h = H * f;
  }
  c.width = w;
  c.height = h;
  c.step = step;
  // Letterbox: the whole content fits the screen, centred.
  c.pixelScale = std::min(W / w, H / h);
  c.offsetX = (W - w * c.pixelScale) / 2;
  c.offsetY = (H - h * c.pixelScale) / 2;
  c.viewableWidth = W / c.pixelScale;
  c.viewableHeight = H / c.pixelScale;
  c.screenOriginX = -c.offsetX / c.pixelScale;
  c.screenOriginY = -c.offsetY / c.pixelScale;
  return c;
}

}  // namespace engine
