/*
 * Builds the few display objects that the native views are made of, each added to the group passed
 * in, which the caller fills from back to front.
 */
#include "NativeViews.h"

namespace engine::nativeview {

RectShape& addShade(Group& g, const ContentArea& c, Color fill) {
  auto& r = g.add<RectShape>(c.viewableWidth, c.viewableHeight, ShapeStyle{.fill = fill});
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = c.screenOriginX;
  r.y = c.screenOriginY;
  r.isHitTestable = true;
  // Returning true marks the touch as handled, which is what keeps it from the views below.
  r.addTouchListener([](const TouchEvent&) { return true; });
  return r;
}

Text& addText(Group& g, Assets& assets, const std::string& text, double size, double x, double y,
              double width, Color color, const std::string& font) {
  auto& t = g.add<Text>(assets, TextOptions{.text = text,
                                            .font = font,
                                            .size = size,
                                            .color = color,
                                            .width = width,
                                            .align = TextAlign::Center});
  t.setReferencePoint(RefPoint::TopCenter);
  t.x = x;
  t.y = y;
  return t;
}

// The box and label are placed at (x, y) inside a group that itself stays unmoved, so the
// coordinates are those of the parent.
Group& addButton(Group& g, Assets& assets, const std::string& name, const std::string& label,
                 double x, double y, double w, double h, std::function<void()> onTap) {
  auto& b = g.add<Group>();
  b.name = name;
  auto& bg = b.add<RectShape>(
      w, h,
      ShapeStyle{.fill = {255, 255, 255, 255}, .stroke = {200, 200, 205, 255}, .strokeWidth = 1},
      8);
  bg.setReferencePoint(RefPoint::TopLeft);
  bg.x = x;
  bg.y = y;
  auto& t =
      b.add<Text>(assets, TextOptions{.text = label, .font = "", .size = 16, .color = kAccent});
  t.setReferencePoint(RefPoint::Center);
  t.x = x + w / 2;
  t.y = y + h / 2;
  // The hit test on release lets a finger slide off to call the tap off. Capturing b by reference
  // works because the listener belongs to b.
  b.addTouchListener([&b, fn = std::move(onTap)](const TouchEvent& ev) {
    if (ev.phase == TouchPhase::Ended && b.hitTest(ev.pos) && fn) fn();
    return true;
  });
  return b;
}

}  // namespace engine::nativeview
