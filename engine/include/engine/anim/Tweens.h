#pragma once
// Tweens of a display object's x, y, xScale, yScale, alpha and rotation, started on the object
// itself (DisplayObject::tween) and held by it (engine/anim/Actions.h): a tween stops silently
// when its object is removed and stands still while the object's clock is paused.
#include <functional>
#include <optional>

namespace engine {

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
  // Runs even while the object's clock is paused: for feedback to a touch made while the rest
  // of the scene stands still.
  bool runsWhilePaused = false;
};

}  // namespace engine
