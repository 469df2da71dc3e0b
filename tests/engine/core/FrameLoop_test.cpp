// The window's frame loop on a headless platform whose real time the test moves: fixed steps as
// headless automation takes them, one drawing per turn, a bounded catch-up after a stall, and
// the idle wait that still lets a timer fall due on time.
#include "engine/core/FrameLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/anim/Timers.h"
#include "engine/backend/Renderer.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/platform/Platform.h"
#include "engine/util/Clock.h"
#include "support/TempDir.h"

using namespace engine;

namespace {

constexpr double kStep = FrameLoop::kStepMs;

// A headless runtime whose platform the test holds.
struct LoopRun {
  LoopRun() {
    RuntimeOptions o;
    o.device.pixelWidth = 320;
    o.device.pixelHeight = 480;
    o.headless = true;
    o.documents = dir.path();
    o.seed = 7;
    o.platform = [this](const Renderer&, const ContentArea&) {
      auto p = std::make_unique<HeadlessPlatform>();
      platform = p.get();
      return p;
    };
    rt = std::make_unique<Runtime>(o);
    loop = std::make_unique<FrameLoop>(*rt);
  }
  ~LoopRun() {
    loop.reset();
    rt.reset();
  }
  // Something that moves every frame, so the loop never idles and every drawing shows.
  void keepMoving() {
    auto& r = rt->stage().add<RectShape>(10, 10);
    r.onFrame([&r](double now) { r.x = now / 10; });
  }

  test::TempDir dir{"loop"};
  HeadlessPlatform* platform = nullptr;
  std::unique_ptr<Runtime> rt;
  std::unique_ptr<FrameLoop> loop;
};

TEST(FrameLoop, StepsWholeFramesOfOneSizeWhateverTheTurnsTake) {
  LoopRun run;
  run.keepMoving();
  std::vector<double> times;
  run.rt->stage().onFrame([&](double now) { times.push_back(now); });
  // Turns of uneven real length, each on top of the loop's own wait for the next step.
  for (double spent : {3.0, 40.0, 0.0, 25.0, 7.5, 60.0, 1.0}) {
    run.platform->passTime(spent);
    run.loop->turn();
  }
  ASSERT_GT(times.size(), 8u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], kStep, 1e-9);
  // The remainder is carried, never lost: frame time trails real time by less than a step.
  EXPECT_LT(run.platform->nowMs() - run.rt->clock().nowMs(), kStep + 1e-9);
}

TEST(FrameLoop, DrawsOncePerTurnAfterItsSteps) {
  LoopRun run;
  run.keepMoving();
  const auto before = run.rt->renderer().stats().frames;
  run.platform->passTime(3 * kStep);
  EXPECT_EQ(run.loop->turn(), 3);
  EXPECT_EQ(run.rt->renderer().stats().frames, before + 1);
}

TEST(FrameLoop, AStallIsCaughtUpOnlyInPart) {
  LoopRun run;
  run.keepMoving();
  run.platform->passTime(5000);
  const int steps = run.loop->turn();
  EXPECT_EQ(steps, std::lround(FrameLoop::kMaxCatchUpMs / kStep));
  EXPECT_LT(run.rt->clock().nowMs(), FrameLoop::kMaxCatchUpMs + kStep);
}

TEST(FrameLoop, WaitsForInputWhileIdleAndTheTimerStillFallsDueOnTime) {
  LoopRun run;
  double firedAt = -1;
  const LifeToken owner;
  run.rt->timers().after(
      600, [&](int) { firedAt = run.rt->clock().nowMs(); }, owner.owner());
  run.loop->turn();  // nothing moves: waits until just before the timer
  EXPECT_GT(run.platform->nowMs(), 500);
  for (int i = 0; i < 10 && firedAt < 0; ++i) run.loop->turn();
  // Same frame as headless automation would fire it in: the first whole step at or past 600 ms.
  EXPECT_NEAR(firedAt, std::ceil(600 / kStep) * kStep, 1e-6);
}

TEST(FrameLoop, TheWindowClosingEndsTheRun) {
  LoopRun run;
  run.keepMoving();
  run.platform->push({.kind = PlatformEvent::Kind::Quit});
  run.platform->passTime(kStep);
  run.loop->run();
  EXPECT_TRUE(run.rt->quitRequested());
}

}  // namespace
