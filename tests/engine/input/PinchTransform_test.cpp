// The pinch-and-turn gesture: moves, scales and turns against the previous snapshot, never
// jumping when fingers come or go, and bounded where a pinch would run away.
#include "engine/input/PinchTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace engine;

namespace {

struct Pose {
  double x, y, scale, rotation;
};

TEST(PinchTransform, FollowsTheFingersFromSnapshotToSnapshot) {
  struct Case {
    const char* name;
    std::vector<std::vector<TrackedTouch>> frames;
    Pose want;
    double maxScale = 0;
  };
  const Case cases[] = {
      {"one finger drags", {{{1, {10, 10}}}, {{1, {30, 50}}}}, {20, 40, 1, 0}},
      {"two fingers turn a quarter about their centre",
       {{{1, {100, 0}}, {2, {200, 0}}}, {{1, {150, -50}}, {2, {150, 50}}}},
       {150, -150, 1, 90}},
      {"two fingers spread to twice their distance about the target's origin",
       {{{1, {-50, 0}}, {2, {50, 0}}}, {{1, {-100, 0}}, {2, {100, 0}}}},
       {0, 0, 2, 0}},
      {"a spread past the bound stops at it",
       {{{1, {100, 0}}, {2, {200, 0}}}, {{1, {50, 0}}, {2, {250, 0}}}},
       {-75, 0, 1.5, 0},
       1.5},
      {"a third finger coming down far away moves nothing",
       {{{1, {100, 0}}, {2, {200, 0}}},
        {{1, {100, 0}}, {2, {200, 0}}, {3, {400, 300}}},
        {{1, {100, 0}}, {2, {200, 0}}, {3, {400, 300}}}},
       {0, 0, 1, 0}},
      {"lifting a finger moves nothing",
       {{{1, {0, 0}}, {2, {80, 0}}}, {{2, {80, 0}}}},
       {0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Group parent;
    auto& target = parent.add<Group>();
    PinchTransform pinch;
    pinch.setMaxScale(c.maxScale);
    for (const auto& f : c.frames) pinch.apply(target, f);
    EXPECT_NEAR(target.x, c.want.x, 1e-9);
    EXPECT_NEAR(target.y, c.want.y, 1e-9);
    EXPECT_NEAR(target.xScale, c.want.scale, 1e-9);
    EXPECT_NEAR(target.yScale, c.want.scale, 1e-9);
    EXPECT_NEAR(target.rotation, c.want.rotation, 1e-9);
  }
}

// Points at the fingers' centre have no distance ratio or angle: they are left out, so fingers
// that meet neither blow the target up nor shrink it to nothing.
TEST(PinchTransform, PointsAtTheCentreAreLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::vector<TrackedTouch>> frames;
    double scale;
  };
  const Case cases[] = {
      {"third finger on the centre while two spread to twice their distance",
       {{{1, {100, 0}}, {2, {200, 0}}, {3, {150, 0}}},
        {{1, {50, 0}}, {2, {250, 0}}, {3, {150, 0}}}},
       2},
      {"two fingers meet on one spot and part again",
       {{{1, {140, 0}}, {2, {180, 0}}},
        {{1, {160, 0}}, {2, {160, 0}}},
        {{1, {140, 0}}, {2, {180, 0}}}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Group parent;
    auto& target = parent.add<Group>();
    target.x = 150;
    PinchTransform pinch;
    for (const auto& f : c.frames) pinch.apply(target, f);
    EXPECT_TRUE(std::isfinite(target.x) && std::isfinite(target.rotation));
    EXPECT_NEAR(target.xScale, c.scale, 1e-9);
    EXPECT_NEAR(target.rotation, 0, 1e-9);
  }
}

}  // namespace
