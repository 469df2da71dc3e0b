// Work held by display nodes: it goes with its node, stops while a group above is paused and
// gives ids that a reused slot does not answer to. The tree is stepped directly, frame by frame.
#include "engine/anim/Actions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/display/Objects.h"

namespace engine {
namespace {

constexpr double kFrameMs = 1000.0 / 60;

struct Tree {
  Group root;
  double now = 0;
  // Runs frames for `ms` of frame time, sweeping removed objects after each as the runtime does.
  void run(double ms) {
    for (double t = 0; t + kFrameMs / 2 <= ms; t += kFrameMs) {
      now += kFrameMs;
      ActionTree::tick(root, kFrameMs, now);
      root.sweepRemoved();
    }
  }
};

// A timer, a tween and a frame action on `node`, each holding `held` (to see their storage go)
// and counting its calls.
struct Work {
  int timer = 0, tweenDone = 0, frames = 0;
  std::weak_ptr<int> held;
  void start(DisplayObject& node) {
    auto token = std::make_shared<int>(0);
    held = token;
    node.after(100, [this, token](int) { ++timer; });
    node.tween({.x = 100},
               {.time = 100, .onComplete = [this, token](DisplayObject&) { ++tweenDone; }});
    node.onFrame([this, token](double) { ++frames; });
  }
};

TEST(NodeActions, GoWithTheirNodeAndFreeWhatTheyHold) {
  struct Case {
    const char* name;
    // Removes the node holding the work, or something above it, at 50 ms.
    std::function<void(Group& outer, Group& inner, RectShape& node)> remove;
  };
  const Case cases[] = {
      {"the node removed", [](Group&, Group&, RectShape& n) { n.removeSelf(); }},
      {"its group removed", [](Group&, Group& inner, RectShape&) { inner.removeSelf(); }},
      {"the group above that removed",
       [](Group& outer, Group&, RectShape&) { outer.removeSelf(); }},
      {"the node removing itself from its own frame action",
       [](Group&, Group&, RectShape& n) { n.onFrame([&n](double) { n.removeSelf(); }); }},
      {"the node taken out and freed by its own timer",
       [](Group&, Group& inner, RectShape& n) {
         n.after(0, [&inner, &n](int) { inner.release(n); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    auto& outer = t.root.add<Group>();
    auto& inner = outer.add<Group>();
    auto& node = inner.add<RectShape>(10, 10);
    Work w;
    w.start(node);
    t.run(50);
    const int framesBefore = w.frames;
    ASSERT_GT(framesBefore, 0);
    c.remove(outer, inner, node);
    t.run(500);
    EXPECT_EQ(w.timer, 0);
    EXPECT_EQ(w.tweenDone, 0);
    EXPECT_LE(w.frames, framesBefore + 1) << "at most the frame it went in";
    EXPECT_TRUE(w.held.expired()) << "what the callbacks held is released";
  }
}

TEST(NodeActions, APausedGroupStopsTheWorkBelowItAndResumesWithWhatWasLeft) {
  Tree t;
  auto& paused = t.root.add<Group>();
  auto& mid = paused.add<Group>();
  auto& inside = mid.add<RectShape>(10, 10);
  auto& outside = t.root.add<RectShape>(10, 10);
  int insideFired = 0, outsideFired = 0, insideFrames = 0;
  for (auto* n : {static_cast<DisplayObject*>(&inside), static_cast<DisplayObject*>(&outside)}) {
    n->x = 0;
    n->tween({.x = 100}, {.time = 1000});
  }
  inside.after(1000, [&](int) { ++insideFired; });
  inside.onFrame([&](double) { ++insideFrames; });
  outside.after(1000, [&](int) { ++outsideFired; });

  t.run(400);
  paused.pause();
  mid.pause();  // paused twice over: resuming the outer group alone must not start it
  EXPECT_TRUE(inside.isPausedInTree());
  const int framesAtPause = insideFrames;
  t.run(1000);
  EXPECT_NEAR(inside.x, 40, 1);
  EXPECT_EQ(insideFired, 0);
  EXPECT_EQ(insideFrames, framesAtPause);
  EXPECT_EQ(outside.x, 100);
  EXPECT_EQ(outsideFired, 1);

  paused.resume();
  t.run(200);
  EXPECT_NEAR(inside.x, 40, 1) << "still under the inner pause";
  mid.resume();
  t.run(500);
  EXPECT_NEAR(inside.x, 90, 1) << "on from where it stood";
  EXPECT_EQ(insideFired, 0) << "100 ms of its wait are still to come";
  t.run(150);
  EXPECT_EQ(inside.x, 100);
  EXPECT_EQ(insideFired, 1);
  EXPECT_GT(insideFrames, framesAtPause);
}

TEST(NodeActions, WorkMovedWithItsNodeRunsOnTheNewParentsClock) {
  Tree t;
  auto& from = t.root.add<Group>();
  auto& to = t.root.add<Group>();
  auto& node = from.add<RectShape>(10, 10);
  int fired = 0;
  node.after(300, [&](int) { ++fired; });
  t.run(100);
  from.pause();
  // Taken out of the paused group into one with nothing else to do: the frame's walk must come
  // down to it there.
  to.insert(from.release(node));
  t.run(250);
  EXPECT_EQ(fired, 1);
}

TEST(NodeActions, AStaleIdCancelsNothingOnceItsSlotIsReused) {
  Tree t;
  auto& node = t.root.add<RectShape>(10, 10);
  int first = 0, second = 0;
  const TimerId oldTimer = node.after(10, [&](int) { ++first; });
  const TweenId oldTween = node.tween({.x = 5}, {.time = 10});
  t.run(50);
  ASSERT_EQ(first, 1);
  ASSERT_FALSE(node.isRunning(oldTween));

  const TimerId newTimer = node.after(100, [&](int) { ++second; });
  const TweenId newTween = node.tween({.x = 50}, {.time = 100});
  ASSERT_EQ(newTimer.slot(), oldTimer.slot()) << "the freed slot is reused";
  ASSERT_EQ(newTween.slot(), oldTween.slot());
  node.cancel(oldTimer);
  node.cancel(oldTween);
  EXPECT_TRUE(node.isActive(newTimer));
  EXPECT_TRUE(node.isRunning(newTween));
  t.run(150);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(node.x, 50);
}

TEST(NodeActions, AnObjectOutOfTheTreeOrRemovedTakesNoWork) {
  Tree t;
  RectShape loose(10, 10);
  int fired = 0;
  loose.after(10, [&](int) { ++fired; });
  auto& gone = t.root.add<RectShape>(10, 10);
  gone.removeSelf();
  EXPECT_FALSE(gone.after(10, [&](int) { ++fired; }));
  t.run(100);
  EXPECT_EQ(fired, 0) << "no clock reaches an object in no tree";
}

}  // namespace
}  // namespace engine
