// Timers, tweens and frame actions on virtual frame time.
#include "engine/anim/Tweens.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/anim/Timers.h"
#include "engine/backend/Renderer.h"
#include "engine/display/Objects.h"
#include "engine/util/Clock.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

// Registers timers, tweens and frame actions on a headless runtime, steps its virtual time with
// advance and checks what the callbacks have written by then. Module timers are tied to an owner,
// the fixture's token or a node's own, while a node's own work needs none. Two tests at the end
// build no fixture: one asks for a picture from a runtime that skips drawing, the other samples
// the easing curves.
struct AnimTest : ::testing::Test {
  ::test::Headless rt;
  LifeToken test;  // owns the callbacks the test itself registers
  // Made on the first call and shared from then on; after removeSelf the pointer still names the
  // removed shape.
  RectShape& box() {
    if (!box_) box_ = &rt->stage().add<RectShape>(10, 10);
    return *box_;
  }
  RectShape* box_ = nullptr;
};

TEST_F(AnimTest, RepeatingTimerCountsItsIterationsThenStops) {
  // The same rhythm from a module's timer and from a node's own.
  std::vector<int> counts, nodeCounts;
  const TimerId id =
      rt->timers().after(100, [&](int n) { counts.push_back(n); }, test.owner(), {.iterations = 3});
  const TimerId nodeId =
      box().after(100, [&](int n) { nodeCounts.push_back(n); }, {.iterations = 3});
  rt->advance(90);
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(nodeCounts.empty());
  // 1090 ms leave room for ten waits of 100 ms, so it is the limit of 3 that ends the count.
  rt->advance(1000);
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(nodeCounts, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(rt->timers().isActive(id));
  EXPECT_FALSE(box().isActive(nodeId));
}

TEST_F(AnimTest, PausedTimerKeepsWhatWasLeftOfItsWait) {
  int fired = 0;
  const TimerId id = rt->timers().after(
      1000, [&](int) { ++fired; }, test.owner());
  rt->advance(600);
  rt->timers().pause(id);
  rt->advance(2000);
  EXPECT_EQ(fired, 0);
  // 600 of the 1000 ms were used before the pause, so 400 are left: 300 is too early, 200 more is
  // past it.
  rt->timers().resume(id);
  rt->advance(300);
  EXPECT_EQ(fired, 0);
  rt->advance(200);
  EXPECT_EQ(fired, 1);
}

TEST_F(AnimTest, TimerCancelledFromItsOwnCallbackOrByItsOwnerStops) {
  int a = 0, b = 0, c = 0;
  // Declared before the callbacks, which capture them by reference and read them on the second
  // tick, once every() has returned the ids.
  TimerId self, nodeSelf;
  self = rt->timers().every(
      50,
      [&](int) {
        if (++a == 2) rt->timers().cancel(self);
      },
      test.owner());
  auto& owner = box();
  nodeSelf = owner.every(50, [&](int) {
    if (++c == 2) owner.cancel(nodeSelf);
  });
  rt->timers().every(
      50, [&](int) { ++b; }, owner.owner());
  rt->advance(120);
  owner.removeSelf();
  const int bAtRemoval = b;
  rt->advance(500);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(b, bAtRemoval);
}

TEST_F(AnimTest, TweenFollowsItsEasingAndCompletesOnce) {
  auto& b = box();
  b.x = 0;
  int done = 0;
  b.tween({.x = 100, .alpha = 0},
          {.time = 500, .delay = 100, .easing = easing::outExpo, .onComplete = [&](DisplayObject&) {
             ++done;
           }});
  rt->advance(90);
  EXPECT_EQ(b.x, 0) << "still in its delay";
  rt->advance(10);
  // 350 ms in all less the 100 of delay is 250 of 500, so progress is 0.5; the margin of 4 allows
  // for frame steps.
  rt->advance(250);
  EXPECT_NEAR(b.x, 100 * easing::outExpo(0.5), 4);
  rt->advance(400);
  EXPECT_EQ(b.x, 100);
  EXPECT_EQ(b.alpha, 0);
  EXPECT_EQ(done, 1);
}

TEST_F(AnimTest, TweenOfARemovedObjectOrCancelledStopsSilently) {
  auto& b = box();
  auto& c = rt->stage().add<RectShape>(5, 5);
  bool completed = false;
  b.tween({.x = 50}, {.time = 200, .onComplete = [&](DisplayObject&) { completed = true; }});
  const TweenId id =
      c.tween({.x = 50}, {.time = 200, .onComplete = [&](DisplayObject&) { completed = true; }});
  rt->advance(50);
  b.removeSelf();
  c.cancel(id);
  EXPECT_FALSE(c.isRunning(id));
  rt->advance(500);
  EXPECT_FALSE(completed);
  EXPECT_LT(c.x, 50);
}

TEST_F(AnimTest, FrameActionsRunEachFrameUntilCancelled) {
  std::vector<double> times;
  const FrameActionId id = box().onFrame([&](double now) { times.push_back(now); });
  rt->advance(50);
  box().cancel(id);
  rt->advance(50);
  // Three frames of 1000/60 ms fill the first 50 ms; a fourth entry would mean the cancelled
  // action still ran.
  ASSERT_EQ(times.size(), 3u);
  EXPECT_NEAR(times[2] - times[1], 1000.0 / 60, 1e-6);
}

TEST(HeadlessDrawing, FramesCanBeSkippedAndAScreenshotStillShowsTheScreen) {
  const ::test::TempDir docsDir("lazy");
  const auto& docs = docsDir.path();
  RuntimeOptions o;
  o.headless = true;
  o.documents = docs;
  o.renderEveryFrame = false;
  {
    Runtime rt(o);
    auto& r = rt.stage().add<RectShape>(320, 480, ShapeStyle{.fill = {250, 10, 10, 255}});
    r.x = 160;
    r.y = 240;
    rt.advance(100);
    // Must be read before the screenshot, which has to draw a frame of its own.
    EXPECT_EQ(rt.renderer().stats().frames, 0u);
    ASSERT_TRUE(rt.screenshot(docs / "s.png"));
    const Pixels p = rt.renderer().readFrame();
    ASSERT_GT(p.width, 0);
    EXPECT_GT(p.at(p.width / 2, p.height / 2).r, 240);
  }
}

TEST(Easing, CurvesStartAtZeroAndEndAtOne) {
  for (Easing e :
       {easing::linear, easing::inQuad, easing::outQuad, easing::inOutQuad, easing::inExpo,
        easing::outExpo, easing::inOutExpo, easing::outBack, easing::outBounce}) {
    // The start is held less tightly than the end: a curve such as 2^(10(t-1)) gives about 0.00098
    // at 0 and still passes.
    EXPECT_NEAR(e(0), 0, 1e-3);
    EXPECT_NEAR(e(1), 1, 1e-9);
  }
}

}  // namespace
