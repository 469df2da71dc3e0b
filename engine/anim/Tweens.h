#pragma once
// Tweens of a display object's x, y, xScale, yScale, alpha and rotation. A tween stops silently
// when its object is removed.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/util/Lifetime.h"

namespace engine {

class Clock;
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
  // Runs on through pauseAll: for feedback to a touch made while everything else stands still.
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
  void pauseAll();
  void resumeAll();
  bool isRunning(TweenId id) const;
  void update();

 private:
  struct Entry;
  const Clock& clock_;
  std::vector<std::unique_ptr<Entry>> entries_;
  TweenId next_ = 1;
  bool paused_ = false;
  double pausedAt_ = 0;
};

}  // namespace engine
