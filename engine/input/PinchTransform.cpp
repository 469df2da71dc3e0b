/*
 * Turns the movement of the fingers held on an object into a move, a turn and a scale of that
 * object. Each call to apply() measures the fingers, compares them with the snapshot kept from the
 * call before, changes the target by the difference and keeps the new snapshot. It therefore has
 * to be called for every touch change, with the same target throughout a gesture.
 */
#include "engine/input/PinchTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// The turn from `from` to `to` the short way round, in (-180, 180].
double turnBetween(double from, double to) {
  // fmod leaves a value between -360 and 360, so one correction is enough: from 170 to -170 gives
  // -340, then 20.
  double d = std::fmod(to - from, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace

void PinchTransform::apply(DisplayObject& target, const std::vector<TrackedTouch>& points) {
  // When a finger is added or lifted the centre jumps, so this call only records a new start and
  // the target stays put.
  if (snap_ && snap_->points.size() != points.size()) snap_.reset();
  if (points.empty()) return;

  Snapshot now;
  for (const auto& p : points) now.centre.x += p.pos.x, now.centre.y += p.pos.y;
  now.centre.x /= static_cast<double>(points.size());
  now.centre.y /= static_cast<double>(points.size());
  for (const auto& p : points) {
    const double dx = p.pos.x - now.centre.x, dy = p.pos.y - now.centre.y;
    now.points.push_back({p.id, std::hypot(dx, dy), std::atan2(dy, dx) * kDegreesPerRadian});
  }
  Group* parent = target.parent();
  const Point at{target.x, target.y};
  now.origin = parent ? parent->localToContent(at) : at;

  if (snap_) {
    const Snapshot& was = *snap_;
    Point o{now.origin.x + now.centre.x - was.centre.x, now.origin.y + now.centre.y - was.centre.y};
    double factor = 1, turn = 0;
    if (points.size() >= 2) {
      double ratios = 0, turns = 0;
      int counted = 0;
      for (const auto& e : now.points) {
        const Entry* before = &e;  // a finger new to this snapshot is compared with itself
        for (const auto& w : was.points)
          if (w.id == e.id) before = &w;
        // A finger almost at the centre has no steady angle and would divide by nearly zero, so it
        // is left out of the averages.
        if (e.distance < kMinRadius || before->distance < kMinRadius) continue;
        ratios += e.distance / before->distance;
        turns += turnBetween(before->angle, e.angle);
        ++counted;
      }
      if (counted > 0) factor = ratios / counted, turn = turns / counted;
      const double scale = std::max(std::abs(target.xScale), std::abs(target.yScale));
      // With a limit of 3, scale 2 and factor 2, the factor becomes 1.5. A target already past the
      // limit may still shrink but not grow.
      if (maxScale_ > 0 && scale > 0 && scale * factor > maxScale_)
        factor = scale >= maxScale_ ? std::min(factor, 1.0) : maxScale_ / scale;
    }
    // Scale, then turn, the origin about the centre.
    double vx = (o.x - now.centre.x) * factor, vy = (o.y - now.centre.y) * factor;
    const double c = std::cos(turn / kDegreesPerRadian), s = std::sin(turn / kDegreesPerRadian);
    o = {now.centre.x + vx * c - vy * s, now.centre.y + vx * s + vy * c};

    // The sums above are in content coordinates, while x and y belong to the parent's.
    const Point local = parent ? parent->contentToLocal(o) : o;
    target.x = local.x;
    target.y = local.y;
    target.rotation += turn;
    target.xScale *= factor;
    target.yScale *= factor;
    now.origin = o;
  }
  snap_ = std::move(now);
}

}  // namespace engine
