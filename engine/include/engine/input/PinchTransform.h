#pragma once
// The pinch-and-turn gesture: one finger moves the target, two or more also scale it and turn it
// about the fingers' centre. Each call compares the points with the snapshot of the previous
// call; when the number of fingers changes the snapshot is retaken and that call moves nothing,
// so adding or lifting a finger never makes the target jump.
//
// A point closer than kMinRadius to the centre (previously or now) has no usable distance
// ratio or angle: it is left out of the scale and turn of that step, and a step in which no
// point is left only moves. This keeps two fingers that meet from collapsing the target to
// scale 0, from which no later pinch could bring it back.
#include <optional>
#include <vector>

#include "engine/display/DisplayObject.h"
#include "engine/input/TouchTracker.h"

namespace engine {

class PinchTransform {
 public:
  static constexpr double kMinRadius = 1;  // content units

  // Past this scale (0: no bound) a pinch enlarges no further but still moves and turns.
  void setMaxScale(double scale) { maxScale_ = scale; }
  // Forgets the snapshot; the next apply only takes one.
  void reset() { snap_.reset(); }
  // Moves, scales and turns `target` (its parent unrotated and unscaled) for the fingers' new
  // positions.
  void apply(DisplayObject& target, const std::vector<TrackedTouch>& points);
  bool hasSnapshot() const { return snap_.has_value(); }

 private:
  struct Entry {
    int id;
    double distance, angle;  // from the centre; degrees, clockwise like display rotation
  };
  struct Snapshot {
    Point centre, origin;
    std::vector<Entry> points;
  };
  std::optional<Snapshot> snap_;
  double maxScale_ = 0;
};

}  // namespace engine
