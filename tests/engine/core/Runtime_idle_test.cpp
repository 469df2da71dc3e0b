// How long a windowed frame loop may sleep after a frame: never while anything moves or waits
// frame by frame, until the next timer or simulated ad event otherwise.
#include <gtest/gtest.h>

#include <functional>

#include "engine/anim/Timers.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "support/Runtime.h"
#include "support/TempDir.h"

using namespace engine;

namespace {

constexpr double kIdleLimit = 1000;

TEST(RuntimeIdle, SleepsOnlyWhileNothingNeedsAFrame) {
  struct Case {
    const char* name;
    // Sets something up on the runtime with `owner` alive; returns the expected idle time.
    std::function<double(Runtime&, DisplayObject& owner)> start;
    bool goesWithOwner = true;
  };
  const Case cases[] = {
      {"nothing at all", [](Runtime&, DisplayObject&) { return kIdleLimit; }},
      {"a tween moving something",
       [](Runtime&, DisplayObject& o) {
         o.tween({.x = 100}, {.time = 2000});
         return 0.0;
       }},
      {"a tween waiting for its delay",
       [](Runtime&, DisplayObject& o) {
         o.tween({.x = 100}, {.time = 200, .delay = 3000});
         return 0.0;
       }},
      {"a frame action",
       [](Runtime&, DisplayObject& o) {
         o.onFrame([](double) {});
         return 0.0;
       }},
      {"a node's timer due in 400 ms",
       [](Runtime&, DisplayObject& o) {
         o.after(400, [](int) {});
         return 400.0;
       }},
      {"a tween and a frame action under a paused group",
       [](Runtime&, DisplayObject& o) {
         o.tween({.x = 100}, {.time = 2000});
         o.onFrame([](double) {});
         o.after(300, [](int) {});
         o.pause();
         return kIdleLimit;
       }},
      {"a module's timer due in 400 ms",
       [](Runtime& rt, DisplayObject& o) {
         rt.timers().after(
             400, [](int) {}, o.owner());
         return 400.0;
       }},
      {"a module's timer due after the limit",
       [](Runtime& rt, DisplayObject& o) {
         rt.timers().after(
             5000, [](int) {}, o.owner());
         return kIdleLimit;
       }},
      {"the activity indicator spinning",
       [](Runtime& rt, DisplayObject&) {
         rt.native().setActivityIndicator(true);
         return 0.0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("idle");
    auto rt = test::makeRuntime(dir.path());
    rt->advance(100);
    auto& o = rt->stage().add<RectShape>(10, 10);
    const double want = c.start(*rt, o);
    EXPECT_NEAR(rt->idleMs(kIdleLimit), want, 1e-6);
    // What the frame is waiting for goes with its owner.
    o.removeSelf();
    rt->advance(50);
    if (c.goesWithOwner) {
      EXPECT_EQ(rt->idleMs(kIdleLimit), kIdleLimit);
    }
  }
}

}  // namespace
