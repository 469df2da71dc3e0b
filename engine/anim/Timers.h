#pragma once
// One-shot and repeating timers on frame time. A timer bound to an owner is dropped when the
// owner's LifeToken expires, so no timer outlives the scene or object it serves.
#include <functional>
#include <vector>

#include "engine/util/Lifetime.h"

namespace engine {

class Clock;

using TimerId = int;

struct TimerOptions {
  int iterations = 1;           // 0 or less: repeat forever
  LifeToken::Watch owner = {};  // empty: lives until cancelled
};

class Timers {
 public:
  explicit Timers(const Clock& clock) : clock_(clock) {}
  // Calls `fn` after `ms`, `iterations` times; `fn` gets the 1-based count of this call.
  TimerId after(double ms, std::function<void(int count)> fn, TimerOptions opts = {});
  TimerId every(double ms, std::function<void(int count)> fn, LifeToken::Watch owner = {}) {
    return after(ms, std::move(fn), {.iterations = 0, .owner = owner});
  }
  void cancel(TimerId id);
  void pause(TimerId id);
  void resume(TimerId id);
  bool isActive(TimerId id) const;
  // Fires what is due; called by the frame loop.
  void update();

 private:
  struct Entry {
    TimerId id;
    double period, due;
    int iterations, count = 0;
    bool paused = false, cancelled = false;
    double remainingWhenPaused = 0;
    LifeToken::Watch owner;
    bool bound;
    std::function<void(int)> fn;
  };
  const Clock& clock_;
  std::vector<Entry> entries_;
  TimerId next_ = 1;
};

// Listeners called once per frame with the frame time in ms.
class FrameEvents {
 public:
  int add(std::function<void(double nowMs)> fn, LifeToken::Watch owner = {});
  void remove(int id);
  void dispatch(double nowMs);

 private:
  struct Entry {
    int id;
    std::function<void(double)> fn;
    LifeToken::Watch owner;
    bool bound, removed = false;
  };
  std::vector<Entry> entries_;
  int next_ = 1;
};

}  // namespace engine
