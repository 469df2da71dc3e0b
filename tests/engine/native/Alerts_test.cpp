// Modal alerts on the native layer: queued one at a time, taking every touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/native/Native.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

using AlertsTest = test::HeadlessTest;

TEST_F(AlertsTest, AlertsShowOneAtATimeAndTakeEveryTouch) {
  std::vector<std::string> done;
  LifeToken life;
  int below = 0;
  auto& under = rt->stage().add<RectShape>(320, 480);
  under.x = 160;
  under.y = 240;
  // The comma expression counts the touch and then returns true, so `below` goes up once for each
  // event that gets as far as the rectangle.
  under.addTouchListener([&](const TouchEvent&) { return ++below, true; });
  rt->native().showAlert(
      {"First", "one", {"No", "Yes"}}, [&](int i) { done.push_back("first:" + std::to_string(i)); },
      life.owner());
  // The button list is left empty on purpose: the alert is expected to come up with a single "OK",
  // which is checked once it reaches the front.
  rt->native().showAlert(
      {"Second", "two", {}}, [&](int i) { done.push_back("second:" + std::to_string(i)); },
      life.owner());
  ASSERT_EQ(rt->native().currentAlert()->title, "First");
  rt->input().touch(TouchPhase::Began, 1, {5, 5});
  rt->input().touch(TouchPhase::Ended, 1, {5, 5});
  // The point (5, 5) lies inside the 320 by 480 rectangle centred on (160, 240), so a count of
  // zero means the alert took the touch, not that the touch missed.
  EXPECT_EQ(below, 0);
  tapOn("alert.button.2");
  ASSERT_TRUE(rt->native().currentAlert());
  EXPECT_EQ(rt->native().currentAlert()->buttons, (std::vector<std::string>{"OK"}));
  // Buttons count from one: "Yes", the second of two, reported 2 for the first alert, and the lone
  // "OK" reports 1 here.
  rt->native().pressAlertButton(1);
  EXPECT_EQ(done, (std::vector<std::string>{"first:2", "second:1"}));
  EXPECT_FALSE(rt->native().currentAlert());
  rt->advance(20);
  rt->input().touch(TouchPhase::Began, 1, {5, 5});
  EXPECT_EQ(below, 1);
}

TEST_F(AlertsTest, CancelledAlertGoesWithoutItsCompletion) {
  bool called = false;
  LifeToken life;
  const AlertId id = rt->native().showAlert(
      {"A", "", {"OK"}}, [&](int) { called = true; }, life.owner());
  rt->native().showAlert({"B", "", {"OK"}});
  rt->native().cancelAlert(id);
  EXPECT_EQ(rt->native().currentAlert()->title, "B");
  EXPECT_FALSE(called);
}

}  // namespace
