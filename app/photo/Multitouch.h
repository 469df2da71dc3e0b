#pragma once
// The photo feature's touch-point tracker. A finger that comes down on a tracked group (while
// the gate is open) becomes an invisible touch point that holds that finger's touch focus; the
// group then hears one stream of began / moved / ended events carrying all of its current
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
}  // namespace engine

namespace app::photo {

struct TrackedTouch {
  int id = 0;         // the finger's touch id
  engine::Point pos;  // content units
};

enum class MultitouchPhase { Began, Moved, Ended };

struct MultitouchEvent {
  MultitouchPhase phase = MultitouchPhase::Began;
  engine::Group* target = nullptr;
  std::vector<TrackedTouch> list;  // the target's points after the change
};

using MultitouchListener = std::function<void(const MultitouchEvent&)>;

class Multitouch {
 public:
  static constexpr double kPointRadius = 25;

  // `gate` is read at every touch (the placement scene opens and closes it); `stage` is the
  // track group until setTrackGroup names another. Both outlive the tracker.
  Multitouch(engine::Input& input, engine::Group& stage, const bool& gate);
  ~Multitouch();
  Multitouch(const Multitouch&) = delete;
  Multitouch& operator=(const Multitouch&) = delete;

  // Fingers that come down on `hitArea` (the target itself when null; a child of the target or
  // a group holding it) become points of `target`, whose events go to `onEvent`. The listener
  // lives as long as the hit area and the tracker.
  void track(engine::Group& target, MultitouchListener onEvent,
             engine::DisplayObject* hitArea = nullptr);
  // Where points are made; null goes back to the stage. Points already made stay where they are.
  void setTrackGroup(engine::Group* group);
  // Forgets every point of every target (their fingers' focus ends with them).
  void free();

  std::vector<TrackedTouch> points(const engine::Group& target) const;
  std::size_t pointCount() const;

 private:
  struct Point {
    int touchId;
    engine::Point pos;
    engine::Circle* view;
  };
  struct Target {
    engine::Group* group;
    engine::Owner alive;
    MultitouchListener listener;
    std::vector<Point> points;
  };

  bool onTargetTouch(Target& t, const engine::TouchEvent& ev);
  bool onPointTouch(engine::Circle& view, const engine::TouchEvent& ev);
  // The record and index of the point drawn by `view`; null when it is no longer tracked.
  Target* owner(const engine::Circle& view, std::size_t& index);
  void dropPoint(Target& t, std::size_t index, int touchId);
  void send(Target& t, MultitouchPhase phase);

  engine::Input& input_;
  engine::Group& stage_;
  engine::Group* trackGroup_;
  engine::Owner trackGroupAlive_;
  const bool& gate_;
  std::vector<std::unique_ptr<Target>> targets_;
  engine::LifeToken life_;
};

}  // namespace app::photo
