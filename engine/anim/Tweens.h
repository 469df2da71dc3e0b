#pragma once
// Tweens of a display object's x, y, xScale, yScale, alpha and rotation. A tween stops silently
// when its object is removed. A tween of an object in a scene's view runs on that scene's clock
// (engine/anim/Timeline.h) and stands still while the scene is paused; others run on frame time.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/util/Lifetime.h"

namespace engine {

class Clock;
class ClockLookup;
class DisplayObject;

using Easing = double (*)(double t);  // 0..1 -> 0..1
namespace easing {
double linear(double t);
double inQuad(double t);
double outQuad(double t);
double inOutQuad(double t);
double inExpo(double t);
double outExpo(double t);
double inOutExpo(double t);
double outBack(double t);
double outBounce(double t);
}  // namespace easing

// Target values; unset fields are left alone.
struct TweenProps {
  std::optional<double> x{}, y{}, xScale{}, yScale{}, alpha{}, rotation{};
};

struct TweenOptions {
  double time = 500;  // ms
  double delay = 0;   // ms
  Easing easing = easing::linear;
  std::function<void(DisplayObject&)> onComplete = {};
  // Starting values; unset fields start from the object's values when the delay has passed.
  TweenProps from = {};
  // Runs on frame time even while its scene is paused: for feedback to a touch made while the
  // rest of the scene stands still.
  bool runsWhilePaused = false;
};

using TweenId = int;

class Tweens {
 public:
  explicit Tweens(const Clock& clock);
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;
  TweenId to(DisplayObject& obj, TweenProps target, TweenOptions opts = {});
  void cancel(TweenId id);
  void cancelAllOf(const DisplayObject& obj);
  bool isRunning(TweenId id) const;
  // No tween is waiting or running (an idle loop may sleep).
  bool idle() const;
  void update();
  // Where the scenes' clocks are found (the runtime's scene stack); none: all on frame time.
  void setClockLookup(const ClockLookup* lookup) { lookup_ = lookup; }

 private:
  struct Entry;
  const Clock& clock_;
  const ClockLookup* lookup_ = nullptr;
  std::vector<std::unique_ptr<Entry>> entries_;
  TweenId next_ = 1;
};

}  // namespace engine
