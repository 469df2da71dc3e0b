#pragma once
// Timers of the modules that are no display node (the game-server channel, the daily checks):
// each names its Owner and is dropped when the owner goes, and runs on frame time. Timers of a
// node or a scene belong to it instead (DisplayObject::after, engine/anim/Actions.h).
#include <functional>
#include <optional>

#include "engine/util/Handle.h"
#include "engine/util/Lifetime.h"

namespace engine {

class Clock;

struct TimerOptions {
  int iterations = 1;  // 0 or less: repeat forever
};

class Timers {
 public:
  explicit Timers(const Clock& clock) : clock_(clock) {}
  // Calls `fn` after `ms`, `iterations` times, while `owner` lives; `fn` gets the 1-based count
  // of this call. Returns no timer when `owner` is empty.
  TimerId after(double ms, std::function<void(int count)> fn, Owner owner, TimerOptions opts = {});
  TimerId every(double ms, std::function<void(int count)> fn, Owner owner) {
    return after(ms, std::move(fn), std::move(owner), {.iterations = 0});
  }
  // A stale id (its timer over, its slot reused) cancels nothing.
  void cancel(TimerId id) { entries_.erase(id); }
  void pause(TimerId id);
  void resume(TimerId id);
  bool isActive(TimerId id) const;
  // Fires what is due; called by the frame loop.
  void update();
  // Time until the next timer is due (0: now); nothing when no timer waits.
  std::optional<double> untilNext() const;

 private:
  struct Entry {
    double period, due;
    int iterations, count = 0;
    bool paused = false;
    double remainingWhenPaused = 0;
    Owner owner;
    std::function<void(int)> fn;
  };
  const Clock& clock_;
  SlotMap<TimerTag, Entry> entries_;
};

}  // namespace engine
