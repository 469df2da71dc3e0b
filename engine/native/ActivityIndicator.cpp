/*
 * Shows a dimmed box with a turning bar in the middle of the content area. set() builds or removes
 * the views, and update() turns the bar and lifts the group above views added to the layer since.
 */
#include "ActivityIndicator.h"

#include <cmath>

#include "engine/display/Objects.h"
#include "engine/util/Clock.h"

namespace engine {

ActivityIndicator::ActivityIndicator(Group& layer, const ContentArea& content, const Clock& clock)
    : layer_(layer), content_(content), clock_(clock) {}

void ActivityIndicator::set(bool on) {
  // Repeated calls with the same state change nothing, so there is at most one indicator.
  if (on == (view_ != nullptr)) return;
  if (!on) {
    view_->removeSelf();
    view_ = nullptr;
    spinner_ = nullptr;
    return;
  }
  auto& g = layer_.add<Group>();
  g.name = "activityIndicator";
  auto& box = g.add<RectShape>(64, 64, ShapeStyle{.fill = {0, 0, 0, 160}}, 10);
  box.x = content_.width / 2;
  box.y = content_.height / 2;
  auto& bar = g.add<RectShape>(26, 5, ShapeStyle{.fill = {255, 255, 255, 255}}, 2);
  bar.x = box.x;
  bar.y = box.y;
  view_ = &g;
  spinner_ = &bar;
}

void ActivityIndicator::update() {
  // The angle comes from the clock, not from a count of frames: 0.36 degrees per ms is one turn a
  // second, so 250 ms gives 90 degrees.
  if (spinner_) spinner_->rotation = std::fmod(clock_.nowMs() * 0.36, 360.0);
  if (view_) view_->toFront();
}

}  // namespace engine
