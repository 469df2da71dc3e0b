/*
 * Follows several fingers on display groups and reports them to listeners as lists of points. A
 * finger that comes down on a tracked group gets an invisible circle that takes the focus of that
 * touch, so its later events arrive at onPointTouch rather than at the group. Every reported
 * change sends the target's complete current list, not just the finger that changed. Circles go
 * into the track group, or into the stage if none is set or it has died.
 */
#include "app/photo/Multitouch.h"

#include <algorithm>

#include "engine/display/Objects.h"
#include "engine/input/Input.h"

namespace app::photo {

using engine::TouchPhase;

Multitouch::Multitouch(engine::Input& input, engine::Group& stage, const bool& gate)
    : input_(input), stage_(stage), trackGroup_(&stage), gate_(gate) {}

Multitouch::~Multitouch() { free(); }

void Multitouch::track(engine::Group& target, MultitouchListener onEvent,
                       engine::DisplayObject* hitArea) {
  // Each target is allocated on its own so that its address stays the same when the vector grows;
  // the touch listener below keeps the raw pointer.
  targets_.push_back(std::make_unique<Target>(Target{
      .group = &target, .alive = target.owner(), .listener = std::move(onEvent), .points = {}}));
  Target* rec = targets_.back().get();
  const engine::Owner self = life_.owner();
  (hitArea ? *hitArea : target).addTouchListener([this, self, rec](const engine::TouchEvent& ev) {
    // The order of the tests matters: the record belongs to the tracker, so it may be read only
    // once the tracker is known to be alive.
    return engine::alive(self) && engine::alive(rec->alive) && onTargetTouch(*rec, ev);
  });
}

// Affects only points that start from now on; circles already placed stay in the group they were
// added to.
void Multitouch::setTrackGroup(engine::Group* group) {
  trackGroup_ = group ? group : &stage_;
  trackGroupAlive_ = group ? group->owner() : engine::Owner{};
}

// Removes the points without telling the listeners. The targets stay registered, so new fingers
// can be tracked afterwards.
void Multitouch::free() {
  for (auto& t : targets_) {
    for (auto& p : t->points) {
      // Focus is given back only if it still rests on this circle; the same finger may have been
      // focused on something else since.
      if (input_.focus(p.touchId) == p.view) input_.setFocus(p.touchId, nullptr);
      p.view->removeSelf();
    }
    t->points.clear();
  }
}

std::vector<TrackedTouch> Multitouch::points(const engine::Group& target) const {
  std::vector<TrackedTouch> out;
  for (const auto& t : targets_)
    if (t->group == &target && engine::alive(t->alive))
      for (const auto& p : t->points) out.push_back({p.touchId, p.pos});
  return out;
}

std::size_t Multitouch::pointCount() const {
  std::size_t n = 0;
  for (const auto& t : targets_) n += t->points.size();
  return n;
}

bool Multitouch::onTargetTouch(Target& t, const engine::TouchEvent& ev) {
  // Only a finger coming down starts a point; one that slides onto the group from elsewhere
  // belongs to whatever it began on.
  if (ev.phase != TouchPhase::Began || !gate_) return false;
  engine::Group* into = trackGroup_;
  if (into != &stage_ && !engine::alive(trackGroupAlive_)) into = &stage_;
  auto& view = into->add<engine::Circle>(kPointRadius);
  view.isVisible = false;
  view.isHitTestable = true;
  view.name = "touchPoint";
  const engine::Point local = into->contentToLocal(ev.pos);
  // The event's position is in content coordinates. Converting it keeps the circle under the
  // finger even when the group is moved, scaled or turned.
  view.x = local.x;
  view.y = local.y;
  // Points lie above everything else in their group so a finger landing on one finds it.
  into->toFront();
  const engine::Owner self = life_.owner();
  view.addTouchListener([this, self](const engine::TouchEvent& e) {
    if (!engine::alive(self)) return false;
    return onPointTouch(*static_cast<engine::Circle*>(e.target), e);
  });
  // Recorded before the event is sent, so the list the listener gets for Began already holds the
  // new finger.
  t.points.push_back({ev.id, ev.pos, &view});
  input_.setFocus(ev.id, &view);
  send(t, MultitouchPhase::Began);
  return true;
}

Multitouch::Target* Multitouch::owner(const engine::Circle& view, std::size_t& index) {
  for (auto& t : targets_)
    for (std::size_t i = 0; i < t->points.size(); ++i)
      if (t->points[i].view == &view) {
        index = i;
        return t.get();
      }
  return nullptr;
}

void Multitouch::dropPoint(Target& t, std::size_t index, int touchId) {
  // Fetched before the erase, which moves later points into this slot.
  engine::Circle* view = t.points[index].view;
  t.points.erase(t.points.begin() + static_cast<std::ptrdiff_t>(index));
  if (input_.focus(touchId) == view) input_.setFocus(touchId, nullptr);
  view->removeSelf();
}

bool Multitouch::onPointTouch(engine::Circle& view, const engine::TouchEvent& ev) {
  std::size_t i = 0;
  Target* t = owner(view, i);
  if (!t) {
    // A circle that no target lists any more is a leftover; it removes itself at its next touch.
    view.removeSelf();
    return true;
  }
  Point& p = t->points[i];
  if (!gate_ || !engine::alive(t->alive)) {
    // The scene is being left: the point goes quietly.
    dropPoint(*t, i, ev.id);
    return true;
  }
  switch (ev.phase) {
    case TouchPhase::Began: {
      // Another finger lands on the point and takes it over; the finger that held it no
      // longer moves it.
      if (p.touchId != ev.id && input_.focus(p.touchId) == &view)
        input_.setFocus(p.touchId, nullptr);
      // Falling through treats the takeover as a move: if finger 3 lands on finger 1's circle, the
      // listener hears Moved with id 3 in place of 1, and the number of points stays the same.
      p.touchId = ev.id;
      input_.setFocus(ev.id, &view);
      [[fallthrough]];
    }
    case TouchPhase::Moved: {
      if (ev.id != p.touchId) return true;
      p.pos = ev.pos;
      const engine::Point local = view.parent()->contentToLocal(ev.pos);
      view.x = local.x;
      view.y = local.y;
      send(*t, MultitouchPhase::Moved);
      return true;
    }
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: {
      // A finger that lost its point to another no longer counts, so lifting it does not end the
      // point.
      if (ev.id != p.touchId) return true;
      // Dropped before sending, so Ended lists only the fingers that remain: with two down and one
      // lifted, the list has one entry. The reference p is no longer valid after this.
      dropPoint(*t, i, ev.id);
      send(*t, MultitouchPhase::Ended);
      return true;
    }
  }
  return true;
}

void Multitouch::send(Target& t, MultitouchPhase phase) {
  MultitouchEvent e{.phase = phase, .target = t.group, .list = {}};
  for (const auto& p : t.points) e.list.push_back({p.touchId, p.pos});
  // The listener may free the tracker's points or leave the scene; it gets its own copy.
  auto listener = t.listener;
  if (listener) listener(e);
}

}  // namespace app::photo
