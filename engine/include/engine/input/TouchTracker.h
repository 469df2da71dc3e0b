#pragma once
// A touch-point tracker for gestures on one object. A finger that comes down on a tracked group
// (while the gate is open) becomes an invisible touch point that holds that finger's touch focus;
// the group then hears one stream of began / moved / ended events carrying all of its current
// points, in the order their fingers came down. A second finger that lands on an existing
// point (radius 25) takes that point over. Built on the input's per-touch focus: the points
// are ordinary display objects in the track group.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DisplayObject.h"
#include "engine/display/Types.h"
#include "engine/util/Lifetime.h"

namespace engine {

class Circle;
class Input;

struct TrackedTouch {
  int id = 0;  // the finger's touch id
  Point pos;   // content units
};

enum class TouchTrackerPhase { Began, Moved, Ended };

struct TouchTrackerEvent {
  TouchTrackerPhase phase = TouchTrackerPhase::Began;
  Group* target = nullptr;
  std::vector<TrackedTouch> list;  // the target's points after the change
};

using TouchTrackerListener = std::function<void(const TouchTrackerEvent&)>;

class TouchTracker {
 public:
  static constexpr double kPointRadius = 25;

  // `gate` is read at every touch (its owner opens it while the gesture may start); `stage` is the
  // track group until setTrackGroup names another. Both outlive the tracker.
  TouchTracker(Input& input, Group& stage, const bool& gate);
  ~TouchTracker();
  TouchTracker(const TouchTracker&) = delete;
  TouchTracker& operator=(const TouchTracker&) = delete;

  // Fingers that come down on `hitArea` (the target itself when null; a child of the target or
  // a group holding it) become points of `target`, whose events go to `onEvent`. The listener
  // lives as long as the hit area and the tracker.
  void track(Group& target, TouchTrackerListener onEvent, DisplayObject* hitArea = nullptr);
  // Where points are made; null goes back to the stage. Points already made stay where they are.
  void setTrackGroup(Group* group);
  // Forgets every point of every target (their fingers' focus ends with them).
  void free();

  std::vector<TrackedTouch> points(const Group& target) const;
  std::size_t pointCount() const;

 private:
  struct Held {
    int touchId;
    engine::Point pos;
    Circle* view;
  };
  struct Target {
    Group* group;
    Owner alive;
    TouchTrackerListener listener;
    std::vector<Held> points;
  };

  bool onTargetTouch(Target& t, const TouchEvent& ev);
  bool onPointTouch(Circle& view, const TouchEvent& ev);
  // The record and index of the point drawn by `view`; null when it is no longer tracked.
  Target* owner(const Circle& view, std::size_t& index);
  void dropPoint(Target& t, std::size_t index, int touchId);
  void send(Target& t, TouchTrackerPhase phase);

  Input& input_;
  Group& stage_;
  Group* trackGroup_;
  Owner trackGroupAlive_;
  const bool& gate_;
  std::vector<std::unique_ptr<Target>> targets_;
  LifeToken life_;
};

}  // namespace engine
