#include "engine/anim/Timers.h"

#include <algorithm>
#include <vector>

#include "engine/util/Clock.h"

namespace engine {

TimerId Timers::after(double ms, std::function<void(int)> fn, Owner owner, TimerOptions opts) {
  if (!expectsOwner(owner, "timer")) return {};
  const double wait = std::max(0.0, ms);
  return entries_.insert(Entry{.period = wait,
                               .due = clock_.nowMs() + wait,
                               .iterations = opts.iterations,
                               .owner = std::move(owner),
                               .fn = std::move(fn)});
}

void Timers::pause(TimerId id) {
  Entry* e = entries_.get(id);
  if (!e || e->paused) return;
  e->paused = true;
  e->remainingWhenPaused = std::max(0.0, e->due - clock_.nowMs());
}

void Timers::resume(TimerId id) {
  Entry* e = entries_.get(id);
  if (!e || !e->paused) return;
  e->paused = false;
  e->due = clock_.nowMs() + e->remainingWhenPaused;
}

bool Timers::isActive(TimerId id) const {
  const Entry* e = entries_.get(id);
  return e && alive(e->owner);
}

std::optional<double> Timers::untilNext() const {
  std::optional<double> soonest;
  const double now = clock_.nowMs();
  entries_.forEach([&](const Entry& e) {
    if (e.paused) return;
    // One whose owner has gone is dropped by the next update: due now.
    const double in = alive(e.owner) ? std::max(0.0, e.due - now) : 0;
    soonest = soonest ? std::min(*soonest, in) : in;
  });
  return soonest;
}

void Timers::update() {
  // Callbacks may add or cancel timers: walk the ids present now and look each up again.
  std::vector<TimerId> ids;
  entries_.keys(ids);
  const double now = clock_.nowMs();
  for (const TimerId id : ids) {
    Entry* e = entries_.get(id);
    if (!e || e->paused) continue;
    if (!alive(e->owner)) {
      entries_.erase(id);
      continue;
    }
    if (e->due > now) continue;
    const int count = ++e->count;
    // One call per frame at most; a late repeating timer keeps its rhythm from now on.
    e->due += e->period;
    if (e->due <= now) e->due = now + e->period;
    auto fn = e->fn;  // the slot may be reused while fn runs
    if (e->iterations > 0 && count >= e->iterations) entries_.erase(id);
    if (fn) fn(count);
  }
}

}  // namespace engine
