// The touch tracker: fingers on a tracked object become points that follow their finger, are
// taken over by a finger landing on them, and go quietly when the gate closes or the target or
// the tracker goes.
#include "engine/input/TouchTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

// A tracked group with a 200-unit square about (100, 100) to land on, multi-touch on.
struct Tracked {
  Tracked() {
    rt->input().setMultitouch(true);
    target = &rt->stage().add<Group>();
    auto& area = target->add<RectShape>(200, 200);
    area.x = 100;
    area.y = 100;
    tracker = std::make_unique<TouchTracker>(rt->input(), rt->stage(), gate);
    tracker->track(*target, [this](const TouchTrackerEvent& e) { heard.push_back(e); });
  }
  void touch(TouchPhase phase, int id, Point p) { rt->input().touch(phase, id, p); }
  // Each event as its phase and its points' finger ids.
  std::vector<std::string> story() const {
    std::vector<std::string> out;
    for (const auto& e : heard) {
      std::string s = e.phase == TouchTrackerPhase::Began   ? "began"
                      : e.phase == TouchTrackerPhase::Moved ? "moved"
                                                            : "ended";
      for (const auto& p : e.list) s += " " + std::to_string(p.id);
      out.push_back(s);
    }
    return out;
  }
  std::size_t pointObjects() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rt->stage().numChildren(); ++i)
      if (rt->stage().child(i).name == "touchPoint" && !rt->stage().child(i).isRemoved()) ++n;
    return n;
  }

  test::Headless rt;
  bool gate = true;
  Group* target = nullptr;
  std::unique_ptr<TouchTracker> tracker;
  std::vector<TouchTrackerEvent> heard;
};

struct TouchTrackerTest : ::testing::Test, Tracked {};

TEST_F(TouchTrackerTest, FingersBecomePointsInTheOrderTheyCameDown) {
  touch(TouchPhase::Began, 1, {110, 110});
  touch(TouchPhase::Began, 2, {170, 170});
  touch(TouchPhase::Moved, 1, {400, 20});  // off the target: the point follows its finger
  ASSERT_EQ(tracker->points(*target).size(), 2u);
  EXPECT_EQ(tracker->points(*target)[0].pos.x, 400);
  touch(TouchPhase::Ended, 1, {400, 20});
  touch(TouchPhase::Ended, 2, {170, 170});
  EXPECT_EQ(story(),
            (std::vector<std::string>{"began 1", "began 1 2", "moved 1 2", "ended 2", "ended"}));
  EXPECT_EQ(tracker->pointCount(), 0u);
  rt->step(0);
  EXPECT_EQ(pointObjects(), 0u);
  EXPECT_EQ(rt->input().fingersDown(), 0u);
}

TEST_F(TouchTrackerTest, AFingerLandingOnAPointTakesItOver) {
  touch(TouchPhase::Began, 1, {150, 150});
  touch(TouchPhase::Began, 2, {150 + TouchTracker::kPointRadius / 2, 150});
  ASSERT_EQ(tracker->pointCount(), 1u);
  EXPECT_EQ(tracker->points(*target)[0].id, 2);
  touch(TouchPhase::Moved, 1, {10, 10});  // the old finger no longer moves it
  EXPECT_EQ(tracker->points(*target)[0].pos.x, 150 + TouchTracker::kPointRadius / 2);
  touch(TouchPhase::Moved, 2, {200, 220});
  EXPECT_EQ(tracker->points(*target)[0].pos.y, 220);
}

TEST(TouchTracker, WhatEndsAPointWithoutAWord) {
  struct Case {
    const char* name;
    std::function<void(Tracked&)> end;
  };
  const Case cases[] = {
      {"the gate closes", [](Tracked& t) { t.gate = false; }},
      {"the target goes", [](Tracked& t) { t.target->removeSelf(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tracked t;
    t.touch(TouchPhase::Began, 1, {150, 150});
    t.heard.clear();
    c.end(t);
    t.touch(TouchPhase::Moved, 1, {160, 160});
    EXPECT_TRUE(t.heard.empty());
    EXPECT_EQ(t.tracker->pointCount(), 0u);
    t.rt->step(0);
    EXPECT_EQ(t.pointObjects(), 0u);
  }
}

TEST_F(TouchTrackerTest, NoPointWhileTheGateIsClosedAndNoneLeftByTheTracker) {
  gate = false;
  touch(TouchPhase::Began, 1, {150, 150});
  EXPECT_EQ(tracker->pointCount(), 0u);
  EXPECT_TRUE(heard.empty());
  touch(TouchPhase::Ended, 1, {150, 150});

  gate = true;
  touch(TouchPhase::Began, 2, {150, 150});
  ASSERT_EQ(tracker->pointCount(), 1u);
  tracker.reset();
  rt->step(0);
  EXPECT_EQ(pointObjects(), 0u);
  EXPECT_EQ(rt->input().focus(2), nullptr);
  touch(TouchPhase::Moved, 2, {160, 160});  // reaches nothing that is gone
  EXPECT_TRUE(heard.size() == 1);
}

}  // namespace
