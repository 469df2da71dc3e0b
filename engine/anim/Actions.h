#pragma once
// What one display node does over time: its timers, the tweens of its own properties and its
// per-frame actions. The node holds them (DisplayObject::after, tween, onFrame) and they go
// with it: removing the node drops them at once and freeing it frees their storage. They run
// on the node's clock, which is its parent's clock unless the node or an ancestor is paused, so
// pausing a group (a scene's view) stops everything acting on the objects in it, and resuming
// goes on with the time each had left. ActionTree moves them on once a frame from the root.
#include <functional>
#include <optional>
#include <vector>

#include "engine/anim/Timers.h"
#include "engine/anim/Tweens.h"
#include "engine/util/Handle.h"
#include "engine/util/Lifetime.h"

namespace engine {

class DisplayObject;
class Group;

class NodeActions {
 public:
  TimerId after(double ms, std::function<void(int count)> fn, TimerOptions opts);
  TweenId tween(TweenProps target, TweenOptions opts);
  FrameActionId onFrame(std::function<void(double nowMs)> fn);
  void cancel(TimerId id) { timers_.erase(id); }
  void cancel(TweenId id) { tweens_.erase(id); }
  void cancel(FrameActionId id) { frames_.erase(id); }
  void cancelTweens() { tweens_.clear(); }
  bool isActive(TimerId id) const { return timers_.get(id) != nullptr; }
  bool isRunning(TweenId id) const { return tweens_.get(id) != nullptr; }
  // Drops everything (the node was removed); safe from inside one of its own callbacks.
  void clear();
  bool empty() const { return timers_.empty() && tweens_.empty() && frames_.empty(); }

  // One frame of `dt` ms for `self`, whose owner handle is `life`; `paused`: the node's clock
  // stands still (only tweens that run while paused move). Work added during the pass waits for
  // the next frame; the pass ends once a callback has removed (or freed) the node.
  void tick(DisplayObject& self, const Owner& life, double dt, bool paused, double frameNowMs);
  // Something moves frame by frame (a tween, a frame action) on a clock that runs.
  bool moving(bool paused) const;
  // Time until the soonest timer on a running clock is due; nothing when none waits.
  std::optional<double> untilNextTimer(bool paused) const;

 private:
  struct Timer {
    double period, remaining;
    int iterations, count = 0;
    std::function<void(int)> fn;
  };
  struct Tween {
    TweenProps target, from;
    double elapsed, time;  // elapsed starts at -delay
    Easing ease;
    bool runsWhilePaused, started = false;
    std::function<void(DisplayObject&)> onComplete;
  };
  SlotMap<TimerTag, Timer> timers_;
  SlotMap<TweenTag, Tween> tweens_;
  SlotMap<FrameActionTag, std::function<void(double)>> frames_;
};

// The once-a-frame walk over the nodes that hold actions. It descends only where a node below
// has asked for one (DisplayObject marks the way up), so a large still tree costs nothing.
class ActionTree {
 public:
  // Moves every node's actions on by one frame of `dt` ms; frame actions get `frameNowMs`.
  static void tick(Group& root, double dt, double frameNowMs);
  // 0 while something moves frame by frame; else the time until the soonest timer is due.
  static std::optional<double> untilNext(const Group& root);

 private:
  struct Due {
    DisplayObject* node;
    Owner owner;
    bool paused;
  };
  static void collect(DisplayObject& o, bool paused, std::vector<Due>& out);
};

}  // namespace engine
