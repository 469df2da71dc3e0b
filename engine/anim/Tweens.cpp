/*
 * Moves properties of display objects from start values to target values as a clock advances. `to`
 * picks the clock and the start moment and queues an entry; each `update` turns the time passed
 * into progress, eases it and writes the fields that have a target. Cancelling, finishing or
 * losing the object only marks the entry as done, and the end of `update` erases the marked ones,
 * so handlers can call back in during the pass.
 */
#include "engine/anim/Tweens.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/anim/Timeline.h"
#include "engine/display/DisplayObject.h"
#include "engine/util/Clock.h"

namespace engine {

namespace easing {
double linear(double t) { return t; }
double inQuad(double t) { return t * t; }
double outQuad(double t) { return t * (2 - t); }
double inOutQuad(double t) { return t < 0.5 ? 2 * t * t : -1 + (4 - 2 * t) * t; }
double inExpo(double t) { return t <= 0 ? 0 : std::pow(2, 10 * (t - 1)); }
double outExpo(double t) { return t >= 1 ? 1 : 1 - std::pow(2, -10 * t); }
double inOutExpo(double t) {
  // The formula alone misses the ends: at t = 0 it gives 2^-10 / 2, about 0.0005.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  return t < 0.5 ? std::pow(2, 20 * t - 10) / 2 : (2 - std::pow(2, -20 * t + 10)) / 2;
}
double outBack(double t) {
  const double c1 = 1.70158, c3 = c1 + 1;
  return 1 + c3 * std::pow(t - 1, 3) + c1 * std::pow(t - 1, 2);
}
double outBounce(double t) {
  const double n1 = 7.5625, d1 = 2.75;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5 / d1;
    return n1 * t * t + 0.75;
  }
  if (t < 2.5 / d1) {
    t -= 2.25 / d1;
    return n1 * t * t + 0.9375;
  }
  t -= 2.625 / d1;
  return n1 * t * t + 0.984375;
}
}  // namespace easing

// `obj` may dangle once `watch` has expired, so check `watch` before following it. `start` counts
// on the clock picked in `to`, the scene's or frame time.
struct Tweens::Entry {
  TweenId id;
  DisplayObject* obj;
  LifeToken::Watch watch;
  TweenProps target, from;
  double start, time;
  Easing ease;
  std::function<void(DisplayObject&)> onComplete;
  std::weak_ptr<const Timeline> sceneClock;  // empty with onSceneClock false: frame time
  bool onSceneClock = false;
  bool started = false, done = false;
};

Tweens::Tweens(const Clock& clock) : clock_(clock) {}
// Defined here because destroying the entries needs the complete Entry type.
Tweens::~Tweens() = default;

TweenId Tweens::to(DisplayObject& obj, TweenProps target, TweenOptions opts) {
  std::shared_ptr<const Timeline> sceneClock;
  // The clock is looked up once, here; the tween keeps it for the rest of its run.
  if (!opts.runsWhilePaused && lookup_) sceneClock = lookup_->clockOfObject(obj);
  const double now = sceneClock ? sceneClock->nowMs() : clock_.nowMs();
  auto e = std::make_unique<Entry>(Entry{
      .id = next_++,
      .obj = &obj,
      .watch = obj.life().watch(),
      .target = target,
      .from = opts.from,
      .start = now + std::max(0.0, opts.delay),
      .time = std::max(0.0, opts.time),
      .ease = opts.easing ? opts.easing : easing::linear,
      .onComplete = std::move(opts.onComplete),
      .sceneClock = sceneClock,
      .onSceneClock = sceneClock != nullptr,
  });
  entries_.push_back(std::move(e));
  return entries_.back()->id;
}

// Marks without erasing, since a handler may call this while `update` is indexing the entries. The
// completion handler is not called.
void Tweens::cancel(TweenId id) {
  for (auto& e : entries_)
    if (e->id == id) e->done = true;
}

void Tweens::cancelAllOf(const DisplayObject& obj) {
  for (auto& e : entries_)
    if (e->obj == &obj) e->done = true;
}

// Also true while the delay is still running.
bool Tweens::isRunning(TweenId id) const {
  for (const auto& e : entries_)
    if (e->id == id)
      return !e->done && alive(e->watch) && (!e->onSceneClock || !e->sceneClock.expired());
  return false;
}

namespace {
void lerp(double& field, const std::optional<double>& from, const std::optional<double>& to,
          double k) {
  if (to && from) field = *from + (*to - *from) * k;
}
// A starting value given by the caller wins over the object's current one.
void capture(std::optional<double>& from, const std::optional<double>& to, double current) {
  if (to && !from) from = current;
}
}  // namespace

bool Tweens::idle() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const std::unique_ptr<Entry>& e) { return e->done; });
}

void Tweens::update() {
  const double frameNow = clock_.nowMs();
  // Completion handlers may start or cancel tweens; entries are stable (held by pointer) and
  // the ones added during this pass wait for the next frame.
  const std::size_t n = entries_.size();
  // Indexed because a handler that starts a tween may make the vector reallocate, which would
  // invalidate iterators.
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = *entries_[i];
    if (e.done) continue;
    double now = frameNow;
    if (e.onSceneClock) {
      // A scene's clock goes with its view, and with it everything the tween could move.
      const auto sceneClock = e.sceneClock.lock();
      if (!sceneClock) {
        e.done = true;
        continue;
      }
      now = sceneClock->nowMs();
    }
    // The watch comes first: `obj` may be read only while it is alive.
    if (!alive(e.watch) || e.obj->isRemoved()) {
      e.done = true;
      continue;
    }
    if (now < e.start) continue;
    DisplayObject& o = *e.obj;
    if (!e.started) {
      e.started = true;
      capture(e.from.x, e.target.x, o.x);
      capture(e.from.y, e.target.y, o.y);
      capture(e.from.xScale, e.target.xScale, o.xScale);
      capture(e.from.yScale, e.target.yScale, o.yScale);
      capture(e.from.alpha, e.target.alpha, o.alpha);
      capture(e.from.rotation, e.target.rotation, o.rotation);
    }
    // A zero time jumps straight to the end and avoids dividing by zero. With start 1000, time 500
    // and now 1125, t is 0.25.
    const double t = e.time <= 0 ? 1 : std::clamp((now - e.start) / e.time, 0.0, 1.0);
    const double k = t >= 1 ? 1 : e.ease(t);
    lerp(o.x, e.from.x, e.target.x, k);
    lerp(o.y, e.from.y, e.target.y, k);
    lerp(o.xScale, e.from.xScale, e.target.xScale, k);
    lerp(o.yScale, e.from.yScale, e.target.yScale, k);
    lerp(o.alpha, e.from.alpha, e.target.alpha, k);
    lerp(o.rotation, e.from.rotation, e.target.rotation, k);
    if (t >= 1) {
      // Marked before the handler runs, so `isRunning` is already false inside it. The object is
      // not touched afterwards, as the handler may free it.
      e.done = true;
      auto done = std::move(e.onComplete);
      if (done) done(o);
    }
  }
  std::erase_if(entries_, [](const std::unique_ptr<Entry>& e) { return e->done; });
}

}  // namespace engine
