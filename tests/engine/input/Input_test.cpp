// Touch dispatch: front to back, consumption, visibility, focus and multi-touch.
#include "engine/input/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/Objects.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

struct InputTest : ::testing::Test {
  test::Headless rt;
  std::vector<std::string> heard;
  // The position is the centre: a square at (100, 100) covers 50 to 150 on both axes. A null group
  // means the stage, and consume is what the listener returns for each touch.
  RectShape& square(const std::string& name, double x, double y, bool consume,
                    Group* in = nullptr) {
    auto& r = (in ? *in : rt->stage()).add<RectShape>(100, 100);
    r.name = name;
    r.x = x;
    r.y = y;
    r.addTouchListener([this, name, consume](const TouchEvent& ev) {
      const char* ph[] = {"began", "moved", "ended", "cancelled"};
      // The phase indexes the table above, so the two must keep the same order.
      heard.push_back(name + ":" + ph[static_cast<int>(ev.phase)]);
      return consume;
    });
    return r;
  }
};

TEST_F(InputTest, FrontMostHearsFirstAndConsumingStopsTheRest) {
  square("back", 100, 100, true);
  square("front", 120, 120, false);
  // The point lies in both squares, 50 to 150 and 70 to 170. The front listener returns false, so
  // the touch goes on to the back one.
  rt->input().touch(TouchPhase::Began, 1, {110, 110});
  EXPECT_EQ(heard, (std::vector<std::string>{"front:began", "back:began"}));
  heard.clear();
  rt->input().touch(TouchPhase::Ended, 1, {60, 60});  // only under "back"
  EXPECT_EQ(heard, (std::vector<std::string>{"back:ended"}));
}

TEST_F(InputTest, HiddenObjectsAreSkippedUnlessHitTestable) {
  auto& hidden = square("hidden", 100, 100, true);
  auto& clear = square("clear", 100, 100, true);
  hidden.isVisible = false;
  clear.alpha = 0;
  rt->input().touch(TouchPhase::Began, 1, {100, 100});
  EXPECT_TRUE(heard.empty());
  // Finger 1 is lifted first, since a second finger is ignored while multi-touch is off.
  rt->input().touch(TouchPhase::Ended, 1, {100, 100});
  // Only this square is opened to hits; the one in front of it, with alpha 0, must still stay
  // silent.
  hidden.isHitTestable = true;
  rt->input().touch(TouchPhase::Began, 2, {100, 100});
  EXPECT_EQ(heard, (std::vector<std::string>{"hidden:began"}));
}

TEST_F(InputTest, GroupListenerHearsAfterItsChildren) {
  auto& g = rt->stage().add<Group>();
  square("child", 100, 100, false, &g);
  // The comma operator records the call and then returns true.
  g.addTouchListener([this](const TouchEvent&) { return heard.push_back("group"), true; });
  rt->input().touch(TouchPhase::Began, 1, {100, 100});
  EXPECT_EQ(heard, (std::vector<std::string>{"child:began", "group"}));
}

TEST_F(InputTest, FocusedObjectGetsTheFingerWhereverItGoesUntilLifted) {
  auto& a = square("a", 50, 50, true);
  square("b", 250, 250, true);
  rt->input().touch(TouchPhase::Began, 1, {50, 50});
  rt->input().setFocus(1, &a);
  // This point is inside b, which covers 200 to 300, yet b hears nothing while a holds finger 1.
  rt->input().touch(TouchPhase::Moved, 1, {250, 250});
  rt->input().touch(TouchPhase::Ended, 1, {250, 250});
  EXPECT_EQ(heard, (std::vector<std::string>{"a:began", "a:moved", "a:ended"}));
  // Lifting the finger dropped the focus; the test never clears it itself.
  EXPECT_EQ(rt->input().focus(1), nullptr);
}

TEST_F(InputTest, RemovedFocusHolderReleasesTheFinger) {
  auto& a = square("a", 50, 50, true);
  rt->input().touch(TouchPhase::Began, 1, {50, 50});
  rt->input().setFocus(1, &a);
  a.removeSelf();
  // The point is still within the area a covered, 0 to 100, so only the removal explains the
  // silence.
  rt->input().touch(TouchPhase::Moved, 1, {60, 60});
  EXPECT_EQ(heard, (std::vector<std::string>{"a:began"}));
}

TEST_F(InputTest, SecondFingerCountsOnlyWithMultitouch) {
  square("a", 160, 240, true);
  rt->input().touch(TouchPhase::Began, 1, {160, 240});
  // This point is inside the square too, so the extra finger is the only reason it goes unheard.
  rt->input().touch(TouchPhase::Began, 2, {170, 250});
  EXPECT_EQ(heard.size(), 1u);
  rt->input().touch(TouchPhase::Ended, 1, {160, 240});
  rt->input().setMultitouch(true);
  heard.clear();
  rt->input().touch(TouchPhase::Began, 1, {160, 240});
  rt->input().touch(TouchPhase::Began, 2, {170, 250});
  EXPECT_EQ(heard.size(), 2u);
}

TEST_F(InputTest, TouchEventCarriesIdAndStartPoint) {
  Point start{-1, -1};
  int id = 0;
  auto& r = rt->stage().add<RectShape>(320, 480);
  r.x = 160;
  r.y = 240;
  r.addTouchListener([&](const TouchEvent& ev) {
    start = ev.start;
    id = ev.id;
    return true;
  });
  rt->input().touch(TouchPhase::Began, 7, {10, 20});
  // The move must leave the start at (10, 20), where the finger came down.
  rt->input().touch(TouchPhase::Moved, 7, {40, 90});
  EXPECT_EQ(id, 7);
  EXPECT_EQ(start.x, 10);
  EXPECT_EQ(start.y, 20);
}

}  // namespace
