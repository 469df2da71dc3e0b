#include "FrameLoop.h"

#include <algorithm>

#include "engine/core/Runtime.h"
#include "engine/platform/Platform.h"

namespace engine {

namespace {
// Sums of real-time intervals land a rounding error short of a whole step.
constexpr double kSlackMs = 1e-6;
}  // namespace

FrameLoop::FrameLoop(Runtime& rt) : rt_(rt), platform_(rt.platform()), last_(platform_.nowMs()) {}

int FrameLoop::turn() {
  const double start = platform_.nowMs();
  carried_ += std::min(start - last_, allowance_);
  last_ = start;
  allowance_ = kMaxCatchUpMs;

  int steps = 0;
  while (carried_ + kSlackMs >= kStepMs && !rt_.quitRequested()) {
    rt_.update(kStepMs);
    carried_ -= kStepMs;
    ++steps;
  }
  // Nothing was stepped, so nothing changed: no frame to draw.
  if (steps > 0) rt_.render();

  // Nothing moving and nothing due for a while: sleep until input comes or it falls due,
  // rather than summing up an unchanged screen 60 times a second.
  const double idle = rt_.idleMs(kLongestIdleMs);
  if (idle > 2 * kStepMs) {
    const double wait = idle - kStepMs / 2;
    platform_.waitForInput(wait);
    allowance_ = wait + kMaxCatchUpMs;
    return steps;
  }
  const double untilNext = kStepMs - carried_ - (platform_.nowMs() - start);
  if (untilNext > kSlackMs) platform_.sleep(untilNext);
  return steps;
}

void FrameLoop::run() {
  while (!rt_.quitRequested()) turn();
}

}  // namespace engine
