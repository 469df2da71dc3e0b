// The display tree's geometry and structure, without drawing.
#include <gtest/gtest.h>

#include "display_fixture.h"

namespace engine {
namespace {

using testing::DisplayFixture;

void expectRect(Rect r, double x, double y, double w, double h, double tol = 1e-6) {
  EXPECT_NEAR(r.x, x, tol);
  EXPECT_NEAR(r.y, y, tol);
  EXPECT_NEAR(r.w, w, tol);
  EXPECT_NEAR(r.h, h, tol);
}

TEST(DisplayTree, ReferencePointNamesWhereXYSits) {
  struct Case {
    RefPoint rp;
    double left, top;
  };
  // A 40 x 20 box placed at (100, 100) by each reference point.
  const Case cases[] = {
      {RefPoint::TopLeft, 100, 100},   {RefPoint::TopCenter, 80, 100},
      {RefPoint::TopRight, 60, 100},   {RefPoint::CenterLeft, 100, 90},
      {RefPoint::Center, 80, 90},      {RefPoint::CenterRight, 60, 90},
      {RefPoint::BottomLeft, 100, 80}, {RefPoint::BottomCenter, 80, 80},
      {RefPoint::BottomRight, 60, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rp));
    RectShape r(40, 20);
    r.setReferencePoint(c.rp);
    r.x = 100;
    r.y = 100;
    expectRect(r.contentBounds(), c.left, c.top, 40, 20);
  }
}

TEST(DisplayTree, SetReferencePointKeepsTheObjectInPlace) {
  RectShape r(40, 20);  // centre by default
  r.x = 100;
  r.y = 50;
  r.rotation = 30;
  r.xScale = 2;
  const Rect before = r.contentBounds();
  r.setReferencePoint(RefPoint::TopLeft);
  expectRect(r.contentBounds(), before.x, before.y, before.w, before.h, 1e-9);
  // x/y now name the top-left corner, where it really is on screen.
  const Point corner = r.localToContent({0, 0});
  EXPECT_NEAR(r.x, corner.x, 1e-9);
  EXPECT_NEAR(r.y, corner.y, 1e-9);
}

TEST(DisplayTree, GroupOriginStaysPutWhenChildrenMove) {
  Group g;
  g.x = 10;
  auto& a = g.add<RectShape>(20, 20);
  a.setReferencePoint(RefPoint::TopLeft);
  a.x = 50;
  a.y = 0;
  expectRect(a.contentBounds(), 60, 0, 20, 20);
  auto& b = g.add<RectShape>(20, 20);
  b.setReferencePoint(RefPoint::TopLeft);
  b.x = 200;
  b.y = 0;  // widening the group does not shift what is already in it
  expectRect(a.contentBounds(), 60, 0, 20, 20);
  expectRect(g.contentBounds(), 60, 0, 170, 20);
  // A group given a centre reference point keeps its children where they were.
  g.setReferencePoint(RefPoint::Center);
  expectRect(a.contentBounds(), 60, 0, 20, 20);
  g.xScale = 2;  // and now scales about its centre (145, 10)
  expectRect(g.contentBounds(), -25, 0, 340, 20);
}

TEST(DisplayTree, BoundsAndConversionUnderNestedRotationAndScale) {
  Group outer;
  outer.x = 100;
  outer.y = 100;
  outer.rotation = 90;
  auto& inner = outer.add<Group>();
  inner.xScale = 2;
  inner.yScale = 3;
  auto& r = inner.add<RectShape>(10, 10);
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = r.y = 0;
  // Local (10, 0) -> inner (20, 0) -> rotated 90 degrees clockwise -> (0, 20) -> +(100, 100).
  const Point p = r.localToContent({10, 0});
  EXPECT_NEAR(p.x, 100, 1e-9);
  EXPECT_NEAR(p.y, 120, 1e-9);
  expectRect(r.contentBounds(), 70, 100, 30, 20);
  const Point back = r.contentToLocal({85, 110});
  EXPECT_NEAR(back.x, 5, 1e-9);
  EXPECT_NEAR(back.y, 5, 1e-9);
  EXPECT_TRUE(r.hitTest({85, 110}));
  EXPECT_FALSE(r.hitTest({105, 110}));
}

TEST(DisplayTree, ZeroScaleDoesNotHitOrBlowUp) {
  RectShape r(10, 10);
  r.xScale = 0;
  EXPECT_FALSE(r.hitTest({0, 0}));
  const Point p = r.contentToLocal({5, 5});
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(DisplayTree, CircleHitsInsideTheRoundOnly) {
  Circle c(10);
  c.x = 50;
  c.y = 50;
  EXPECT_TRUE(c.hitTest({50, 50}));
  EXPECT_TRUE(c.hitTest({59, 50}));
  EXPECT_FALSE(c.hitTest({58, 58}));  // in the box's corner, outside the circle
}

TEST(DisplayTree, StackingOrder) {
  Group g;
  auto& a = g.add<RectShape>(1, 1);
  auto& b = g.add<RectShape>(1, 1);
  auto& c = g.add<RectShape>(1, 1);
  a.toFront();
  EXPECT_EQ(&g.child(0), &b);
  EXPECT_EQ(&g.child(2), &a);
  a.toBack();
  EXPECT_EQ(&g.child(0), &a);
  auto& d = g.insert(std::make_unique<RectShape>(1, 1), 1);
  EXPECT_EQ(&g.child(1), &d);
  EXPECT_EQ(&g.child(3), &c);
}

TEST(DisplayTree, RemovalIsDeferredAndEndsEveryWatch) {
  Group stage;
  auto& g = stage.add<Group>();
  auto& child = g.add<RectShape>(1, 1);
  auto& keep = stage.add<RectShape>(1, 1);
  const auto groupWatch = g.owner();
  const auto childWatch = child.owner();
  // A listener removing its own object in the middle of a walk must not free it under the walk.
  child.addTouchListener([&](const TouchEvent&) {
    g.removeSelf();
    g.removeSelf();  // twice is harmless
    return true;
  });
  child.touchListeners()[0](TouchEvent{});
  EXPECT_TRUE(g.isRemoved());
  EXPECT_FALSE(alive(groupWatch));
  EXPECT_FALSE(alive(childWatch));  // the children's tweens and timers go with the group
  EXPECT_EQ(stage.numChildren(), 2u);
  stage.sweepRemoved();
  ASSERT_EQ(stage.numChildren(), 1u);
  EXPECT_EQ(&stage.child(0), &keep);
}

TEST(DisplayTree, ReleaseMovesAChildToAnotherGroup) {
  Group a, b;
  auto& r = a.add<RectShape>(5, 5);
  b.insert(a.release(r));
  EXPECT_EQ(a.numChildren(), 0u);
  EXPECT_EQ(r.parent(), &b);
  EXPECT_EQ(a.release(r), nullptr);  // not a's any more
}

TEST(DisplayTree, VisibilityIsInherited) {
  Group g;
  auto& r = g.add<RectShape>(5, 5);
  EXPECT_TRUE(r.effectivelyVisible());
  g.isVisible = false;
  EXPECT_FALSE(r.effectivelyVisible());
}

TEST(DisplayTree, ImageSizeFromFileOrOptions) {
  DisplayFixture f;
  testing::writePng(f.resource("graphics/box.png"), 60, 30, testing::kRed);
  Image natural(f.assets(), {.path = "graphics/box.png"});
  expectRect(natural.localBounds(), 0, 0, 60, 30);
  Image sized(f.assets(), {.path = "graphics/box.png", .width = 120, .height = 10});
  expectRect(sized.localBounds(), 0, 0, 120, 10);
  Image widthOnly(f.assets(), {.path = "graphics/box.png", .width = 30});
  expectRect(widthOnly.localBounds(), 0, 0, 30, 15);
  EXPECT_FALSE(natural.isPlaceholder());
}

TEST(DisplayTree, MaskedGroupBoundsStopAtTheMask) {
  DisplayFixture f;
  testing::writePng(f.resource("mask.png"), 50, 50, testing::kWhite);
  Group g;
  auto& r = g.add<RectShape>(200, 200);
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = r.y = 0;
  auto mask = std::make_unique<Image>(f.assets(), ImageOptions{.path = "mask.png"});
  mask->x = 100;
  mask->y = 100;
  g.setMask(std::move(mask));
  expectRect(g.contentBounds(), 75, 75, 50, 50);
  EXPECT_TRUE(g.hitTest({100, 100}));
  EXPECT_FALSE(g.hitTest({10, 10}));  // the rectangle is there, but masked away
}

}  // namespace
}  // namespace engine
