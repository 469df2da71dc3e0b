#pragma once
// The look that the runtime's desktop stand-ins for native views share: a shade that takes every
// touch, centred text and a labelled button, in the platform's panel colours.
#include <functional>
#include <string>

#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"

namespace engine {

class Assets;

namespace nativeview {

inline constexpr Color kPanel = {245, 245, 247, 255};
inline constexpr Color kInk = {20, 20, 24, 255};
inline constexpr Color kAccent = {0, 110, 230, 255};

// A full-screen shade that takes every touch, so nothing below hears it.
RectShape& addShade(Group& g, const ContentArea& c, Color fill);

// Text centred on x, its top at y, wrapped at `width` (0: one line).
Text& addText(Group& g, Assets& assets, const std::string& text, double size, double x, double y,
              double width, Color color, const std::string& font = "");

// A labelled box with its top left at (x, y); `onTap` runs when the finger is lifted over it.
Group& addButton(Group& g, Assets& assets, const std::string& name, const std::string& label,
                 double x, double y, double w, double h, std::function<void()> onTap);

}  // namespace nativeview
}  // namespace engine
