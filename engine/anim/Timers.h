#pragma once
// One-shot and repeating timers. Every timer names its owner and is dropped when the owner's
// LifeToken expires, so no timer outlives the scene or object it serves. A timer owned by a
// scene, or by anything in its view, runs on that scene's clock (engine/anim/Timeline.h) and
// waits while the scene is paused; other timers run on frame time.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/util/Lifetime.h"

namespace engine {

class Clock;
class ClockLookup;
class Timeline;

using TimerId = int;

struct TimerOptions {
  int iterations = 1;  // 0 or less: repeat forever
};

class Timers {
 public:
  explicit Timers(const Clock& clock) : clock_(clock) {}
  // Calls `fn` after `ms`, `iterations` times, while `owner` lives; `fn` gets the 1-based count
  // of this call. Returns 0 (no timer) when `owner` is empty.
  TimerId after(double ms, std::function<void(int count)> fn, LifeToken::Watch owner,
                TimerOptions opts = {});
  TimerId every(double ms, std::function<void(int count)> fn, LifeToken::Watch owner) {
    return after(ms, std::move(fn), std::move(owner), {.iterations = 0});
  }
  void cancel(TimerId id);
  void pause(TimerId id);
  void resume(TimerId id);
  bool isActive(TimerId id) const;
  // Fires what is due; called by the frame loop.
  void update();
  // Time until the next timer is due (0: now); nothing when no timer waits.
  std::optional<double> untilNext() const;
  // Where the scenes' clocks are found (the runtime's scene stack); none: all on frame time.
  void setClockLookup(const ClockLookup* lookup) { lookup_ = lookup; }

 private:
  struct Entry {
    TimerId id;
    double period, due;
    int iterations, count = 0;
    bool paused = false, cancelled = false;
    double remainingWhenPaused = 0;
    LifeToken::Watch owner;
    std::function<void(int)> fn;
    std::weak_ptr<const Timeline> sceneClock;
    bool onSceneClock = false;
  };
  // The entry's time now; empty once its scene's clock has gone.
  std::optional<double> nowOf(const Entry& e) const;
  const Clock& clock_;
  const ClockLookup* lookup_ = nullptr;
  std::vector<Entry> entries_;
  TimerId next_ = 1;
};

// Listeners called once per frame with the frame time in ms, while their owner lives.
class FrameEvents {
 public:
  // Returns 0 (no listener) when `owner` is empty.
  int add(std::function<void(double nowMs)> fn, LifeToken::Watch owner);
  void remove(int id);
  void dispatch(double nowMs);
  bool empty() const;

 private:
  struct Entry {
    int id;
    std::function<void(double)> fn;
    LifeToken::Watch owner;
    bool removed = false;
  };
  std::vector<Entry> entries_;
  int next_ = 1;
};

}  // namespace engine
