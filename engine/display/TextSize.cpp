/*
 * Measures text by running the layout for the given pixel scale and keeping only its width and
 * height.
 */
#include "engine/display/TextSize.h"

#include "../backend/TextLayout.h"
#include "engine/display/Assets.h"

namespace engine {

TextSize measureText(Assets& assets, const TextOptions& opts, double pixelScale) {
  const TextLayout layout = layoutText(assets.fonts(), opts, pixelScale);
  return {.width = layout.width, .height = layout.height};
}

}  // namespace engine
