#include "Actions.h"

#include <algorithm>

#include "engine/display/DisplayObject.h"

namespace engine {

namespace {
// Frame time adds up 1000/60 at a time; a wait or a tween of whole seconds must not miss its
// frame by a rounding error.
constexpr double kDueSlackMs = 1e-6;

void lerp(double& field, const std::optional<double>& from, const std::optional<double>& to,
          double k) {
  if (to && from) field = *from + (*to - *from) * k;
}
void capture(std::optional<double>& from, const std::optional<double>& to, double current) {
  if (to && !from) from = current;
}
}  // namespace

TimerId NodeActions::after(double ms, std::function<void(int)> fn, TimerOptions opts) {
  const double wait = std::max(0.0, ms);
  return timers_.insert(
      Timer{.period = wait, .remaining = wait, .iterations = opts.iterations, .fn = std::move(fn)});
}

TweenId NodeActions::tween(TweenProps target, TweenOptions opts) {
  return tweens_.insert(Tween{.target = target,
                              .from = opts.from,
                              .elapsed = -std::max(0.0, opts.delay),
                              .time = std::max(0.0, opts.time),
                              .ease = opts.easing ? opts.easing : easing::linear,
                              .runsWhilePaused = opts.runsWhilePaused,
                              .onComplete = std::move(opts.onComplete)});
}

FrameActionId NodeActions::onFrame(std::function<void(double)> fn) {
  return frames_.insert(std::move(fn));
}

void NodeActions::clear() {
  timers_.clear();
  tweens_.clear();
  frames_.clear();
}

void NodeActions::tick(DisplayObject& self, const Owner& life, double dt, bool paused,
                       double frameNowMs) {
  // Callbacks may add, cancel or clear work here, so each pass walks the ids present when it
  // began and looks each one up again before touching it.
  std::vector<TimerId> timerIds;
  std::vector<TweenId> tweenIds;
  std::vector<FrameActionId> frameIds;
  if (!paused) timers_.keys(timerIds);
  tweens_.keys(tweenIds);
  if (!paused) frames_.keys(frameIds);

  for (const TimerId id : timerIds) {
    Timer* t = timers_.get(id);
    if (!t) continue;
    t->remaining -= dt;
    if (t->remaining > kDueSlackMs) continue;
    const int count = ++t->count;
    // One call per frame at most; a late repeating timer keeps its rhythm from now on.
    t->remaining += t->period;
    if (t->remaining <= kDueSlackMs) t->remaining = t->period;
    auto fn = t->fn;  // the slot may be reused while fn runs
    if (t->iterations > 0 && count >= t->iterations) timers_.erase(id);
    if (fn) fn(count);
    if (!life.alive()) return;  // `this` may be gone with the node
  }

  for (const TweenId id : tweenIds) {
    Tween* w = tweens_.get(id);
    if (!w || (paused && !w->runsWhilePaused)) continue;
    w->elapsed += dt;
    if (w->elapsed < -kDueSlackMs) continue;
    DisplayObject& o = self;
    if (!w->started) {
      w->started = true;
      capture(w->from.x, w->target.x, o.x);
      capture(w->from.y, w->target.y, o.y);
      capture(w->from.xScale, w->target.xScale, o.xScale);
      capture(w->from.yScale, w->target.yScale, o.yScale);
      capture(w->from.alpha, w->target.alpha, o.alpha);
      capture(w->from.rotation, w->target.rotation, o.rotation);
    }
    const double t =
        w->elapsed >= w->time - kDueSlackMs ? 1 : std::clamp(w->elapsed / w->time, 0.0, 1.0);
    const double k = t >= 1 ? 1 : w->ease(t);
    lerp(o.x, w->from.x, w->target.x, k);
    lerp(o.y, w->from.y, w->target.y, k);
    lerp(o.xScale, w->from.xScale, w->target.xScale, k);
    lerp(o.yScale, w->from.yScale, w->target.yScale, k);
    lerp(o.alpha, w->from.alpha, w->target.alpha, k);
    lerp(o.rotation, w->from.rotation, w->target.rotation, k);
    if (t >= 1) {
      auto done = std::move(w->onComplete);
      tweens_.erase(id);
      if (done) done(o);
      if (!life.alive()) return;
    }
  }

  for (const FrameActionId id : frameIds) {
    const auto* fn = frames_.get(id);
    if (!fn) continue;
    auto call = *fn;
    if (call) call(frameNowMs);
    if (!life.alive()) return;
  }
}

bool NodeActions::moving(bool paused) const {
  if (!paused && !frames_.empty()) return true;
  bool any = false;
  tweens_.forEach([&](const Tween& w) { any = any || !paused || w.runsWhilePaused; });
  return any;
}

std::optional<double> NodeActions::untilNextTimer(bool paused) const {
  if (paused) return std::nullopt;
  std::optional<double> soonest;
  timers_.forEach([&](const Timer& t) {
    const double in = std::max(0.0, t.remaining);
    soonest = soonest ? std::min(*soonest, in) : in;
  });
  return soonest;
}

// Collects the nodes with actions under `o`, clearing the marks of subtrees that have none left.
void ActionTree::collect(DisplayObject& o, bool paused, std::vector<Due>& out) {
  if (o.removed_) return;
  paused = paused || o.paused_;
  if (o.actions_ && !o.actions_->empty()) out.push_back({&o, o.life_.owner(), paused});
  Group* g = o.asGroup_;
  if (!g || !o.actionsBelow_) return;
  bool any = false;
  for (const auto& c : g->children_) {
    if (!c->actionsBelow_ && !(c->actions_ && !c->actions_->empty())) continue;
    collect(*c, paused, out);
    any = any || c->actionsBelow_ || (c->actions_ && !c->actions_->empty());
  }
  if (!any) o.actionsBelow_ = false;
}

void ActionTree::tick(Group& root, double dt, double frameNowMs) {
  std::vector<Due> due;
  collect(root, false, due);
  for (const Due& d : due) {
    // An earlier node's callback may have removed or freed this one.
    if (!d.owner.alive() || d.node->removed_ || !d.node->actions_) continue;
    d.node->actions_->tick(*d.node, d.owner, dt, d.paused, frameNowMs);
  }
}

std::optional<double> ActionTree::untilNext(const Group& root) {
  std::optional<double> soonest;
  const auto visit = [&](const auto& self, const DisplayObject& o, bool paused) -> void {
    if (o.removed_ || (soonest && *soonest <= 0)) return;
    paused = paused || o.paused_;
    if (o.actions_) {
      if (o.actions_->moving(paused)) soonest = 0;
      if (const auto t = o.actions_->untilNextTimer(paused))
        soonest = soonest ? std::min(*soonest, *t) : *t;
    }
    if (const Group* g = o.asGroup_; g && o.actionsBelow_)
      for (const auto& c : g->children_) self(self, *c, paused);
  };
  visit(visit, root, false);
  return soonest;
}

}  // namespace engine
