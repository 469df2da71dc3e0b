#pragma once
// The box a text takes on screen, for laying out around a label before it is drawn.
#include "engine/display/Objects.h"

namespace engine {

class Assets;

struct TextSize {
  double width = 0, height = 0;  // content units
};

// The box a Text made with `opts` would have at `pixelScale` (lines broken and fitted alike).
TextSize measureText(Assets& assets, const TextOptions& opts, double pixelScale);

}  // namespace engine
