#include "engine/input/TouchTracker.h"

#include <algorithm>

#include "engine/display/Objects.h"
#include "engine/input/Input.h"

namespace engine {

TouchTracker::TouchTracker(Input& input, Group& stage, const bool& gate)
    : input_(input), stage_(stage), trackGroup_(&stage), gate_(gate) {}

TouchTracker::~TouchTracker() { free(); }

void TouchTracker::track(Group& target, TouchTrackerListener onEvent, DisplayObject* hitArea) {
  targets_.push_back(std::make_unique<Target>(Target{
      .group = &target, .alive = target.owner(), .listener = std::move(onEvent), .points = {}}));
  Target* rec = targets_.back().get();
  const Owner self = life_.owner();
  (hitArea ? *hitArea : target).addTouchListener([this, self, rec](const TouchEvent& ev) {
    return alive(self) && alive(rec->alive) && onTargetTouch(*rec, ev);
  });
}

void TouchTracker::setTrackGroup(Group* group) {
  trackGroup_ = group ? group : &stage_;
  trackGroupAlive_ = group ? group->owner() : Owner{};
}

void TouchTracker::free() {
  for (auto& t : targets_) {
    for (auto& p : t->points) {
      if (input_.focus(p.touchId) == p.view) input_.setFocus(p.touchId, nullptr);
      p.view->removeSelf();
    }
    t->points.clear();
  }
}

std::vector<TrackedTouch> TouchTracker::points(const Group& target) const {
  std::vector<TrackedTouch> out;
  for (const auto& t : targets_)
    if (t->group == &target && alive(t->alive))
      for (const auto& p : t->points) out.push_back({p.touchId, p.pos});
  return out;
}

std::size_t TouchTracker::pointCount() const {
  std::size_t n = 0;
  for (const auto& t : targets_) n += t->points.size();
  return n;
}

bool TouchTracker::onTargetTouch(Target& t, const TouchEvent& ev) {
  // Only a finger coming down starts a point; one that slides onto the group from elsewhere
  // belongs to whatever it began on.
  if (ev.phase != TouchPhase::Began || !gate_) return false;
  Group* into = trackGroup_;
  if (into != &stage_ && !alive(trackGroupAlive_)) into = &stage_;
  auto& view = into->add<Circle>(kPointRadius);
  view.isVisible = false;
  view.isHitTestable = true;
  view.name = "touchPoint";
  const Point local = into->contentToLocal(ev.pos);
  view.x = local.x;
  view.y = local.y;
  // Points lie above everything else in their group so a finger landing on one finds it.
  into->toFront();
  const Owner self = life_.owner();
  view.addTouchListener([this, self](const TouchEvent& e) {
    if (!alive(self)) return false;
    return onPointTouch(*static_cast<Circle*>(e.target), e);
  });
  t.points.push_back({ev.id, ev.pos, &view});
  input_.setFocus(ev.id, &view);
  send(t, TouchTrackerPhase::Began);
  return true;
}

TouchTracker::Target* TouchTracker::owner(const Circle& view, std::size_t& index) {
  for (auto& t : targets_)
    for (std::size_t i = 0; i < t->points.size(); ++i)
      if (t->points[i].view == &view) {
        index = i;
        return t.get();
      }
  return nullptr;
}

void TouchTracker::dropPoint(Target& t, std::size_t index, int touchId) {
  Circle* view = t.points[index].view;
  t.points.erase(t.points.begin() + static_cast<std::ptrdiff_t>(index));
  if (input_.focus(touchId) == view) input_.setFocus(touchId, nullptr);
  view->removeSelf();
}

bool TouchTracker::onPointTouch(Circle& view, const TouchEvent& ev) {
  std::size_t i = 0;
  Target* t = owner(view, i);
  if (!t) {
    view.removeSelf();
    return true;
  }
  Held& p = t->points[i];
  if (!gate_ || !alive(t->alive)) {
    // The gate closed or the target went: the point goes quietly.
    dropPoint(*t, i, ev.id);
    return true;
  }
  switch (ev.phase) {
    case TouchPhase::Began: {
      // Another finger lands on the point and takes it over; the finger that held it no
      // longer moves it.
      if (p.touchId != ev.id && input_.focus(p.touchId) == &view)
        input_.setFocus(p.touchId, nullptr);
      p.touchId = ev.id;
      input_.setFocus(ev.id, &view);
      [[fallthrough]];
    }
    case TouchPhase::Moved: {
      if (ev.id != p.touchId) return true;
      p.pos = ev.pos;
      const Point local = view.parent()->contentToLocal(ev.pos);
      view.x = local.x;
      view.y = local.y;
      send(*t, TouchTrackerPhase::Moved);
      return true;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      if (ev.id != p.touchId) return true;
      dropPoint(*t, i, ev.id);
      send(*t, TouchTrackerPhase::Ended);
      return true;
    }
  }
  return true;
}

void TouchTracker::send(Target& t, TouchTrackerPhase phase) {
  TouchTrackerEvent e{.phase = phase, .target = t.group, .list = {}};
  for (const auto& p : t.points) e.list.push_back({p.touchId, p.pos});
  // The listener may free the tracker's points or drop its target; it gets its own copy.
  auto listener = t.listener;
  if (listener) listener(e);
}

}  // namespace engine
