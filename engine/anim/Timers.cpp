#include "engine/anim/Timers.h"

#include <algorithm>

#include "engine/anim/Timeline.h"
#include "engine/util/Clock.h"

namespace engine {

TimerId Timers::after(double ms, std::function<void(int)> fn, LifeToken::Watch owner,
                      TimerOptions opts) {
  if (!expectsOwner(owner, "timer")) return 0;
  std::shared_ptr<const Timeline> sceneClock = lookup_ ? lookup_->clockOfOwner(owner) : nullptr;
  const double now = sceneClock ? sceneClock->nowMs() : clock_.nowMs();
  Entry e{.id = next_++,
          .period = std::max(0.0, ms),
          .due = now + std::max(0.0, ms),
          .iterations = opts.iterations,
          .owner = std::move(owner),
          .fn = std::move(fn),
          .sceneClock = sceneClock,
          .onSceneClock = sceneClock != nullptr};
  entries_.push_back(std::move(e));
  return entries_.back().id;
}

void Timers::cancel(TimerId id) {
  for (auto& e : entries_)
    if (e.id == id) e.cancelled = true;
}

std::optional<double> Timers::nowOf(const Entry& e) const {
  if (!e.onSceneClock) return clock_.nowMs();
  if (const auto sceneClock = e.sceneClock.lock()) return sceneClock->nowMs();
  return std::nullopt;
}

void Timers::pause(TimerId id) {
  for (auto& e : entries_)
    if (e.id == id && !e.paused && !e.cancelled) {
      e.paused = true;
      e.remainingWhenPaused = std::max(0.0, e.due - nowOf(e).value_or(e.due));
    }
}

void Timers::resume(TimerId id) {
  for (auto& e : entries_)
    if (e.id == id && e.paused) {
      e.paused = false;
      e.due = nowOf(e).value_or(0) + e.remainingWhenPaused;
    }
}

bool Timers::isActive(TimerId id) const {
  for (const auto& e : entries_)
    if (e.id == id) return !e.cancelled && alive(e.owner) && nowOf(e).has_value();
  return false;
}

std::optional<double> Timers::untilNext() const {
  std::optional<double> soonest;
  for (const Entry& e : entries_) {
    if (e.cancelled || e.paused) continue;
    const std::optional<double> now = nowOf(e);
    // One whose owner or clock has gone is dropped by the next update: due now.
    const double in = now && alive(e.owner) ? std::max(0.0, e.due - *now) : 0;
    soonest = soonest ? std::min(*soonest, in) : in;
  }
  return soonest;
}

void Timers::update() {
  // Callbacks may add or cancel timers, so walk by index over the entries present now and copy
  // what a call needs before making it (the vector may grow under us).
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Entry& e = entries_[i];
    if (e.cancelled || e.paused) continue;
    // A scene's clock goes with its view: what the timer served has gone with it.
    const std::optional<double> at = nowOf(e);
    if (!alive(e.owner) || !at) {
      e.cancelled = true;
      continue;
    }
    const double now = *at;
    if (e.due > now) continue;
    const int count = ++e.count;
    const bool last = e.iterations > 0 && count >= e.iterations;
    if (last) e.cancelled = true;
    // One call per frame at most; a late repeating timer keeps its rhythm from now on.
    e.due += e.period;
    if (e.due <= now) e.due = now + e.period;
    auto fn = e.fn;  // the entry may move while fn runs
    if (fn) fn(count);
  }
  std::erase_if(entries_, [](const Entry& e) { return e.cancelled; });
}

bool FrameEvents::empty() const {
  return std::none_of(entries_.begin(), entries_.end(),
                      [](const Entry& e) { return !e.removed && alive(e.owner); });
}

int FrameEvents::add(std::function<void(double)> fn, LifeToken::Watch owner) {
  if (!expectsOwner(owner, "frame listener")) return 0;
  entries_.push_back({next_, std::move(fn), std::move(owner)});
  return next_++;
}

void FrameEvents::remove(int id) {
  for (auto& e : entries_)
    if (e.id == id) e.removed = true;
}

void FrameEvents::dispatch(double nowMs) {
  const std::size_t n = entries_.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (entries_[i].removed) continue;
    if (!alive(entries_[i].owner)) {
      entries_[i].removed = true;
      continue;
    }
    auto fn = entries_[i].fn;
    if (fn) fn(nowMs);
  }
  std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}

}  // namespace engine
