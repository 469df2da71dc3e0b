// The round's state on its own, without a display: how many squirts empty each udder, the udder
// level's steps, the bucket milk's climb, and what pausing and ending stop.
#include "app/game/RoundModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "app/game/AnimalTemplate.h"

namespace {

using app::AnimalTemplate;
using app::RoundModel;

AnimalTemplate catalogueAt(long long hundredths) {
  return AnimalTemplate([hundredths](long long, long long) { return hundredths; });
}

// Squirts until the round ends; the number it took (or `limit` when it never does).
int milkDry(RoundModel& m, int limit = 100) {
  for (int i = 0; i < limit && m.running(); ++i) m.squirt();
  return m.squirts();
}

TEST(RoundModel, PortionsAndSquirtsPerUdder) {
  struct Case {
    const char* id;
    long long hundredths;
    int portions, squirts;
  };
  // 1.10 x 45 = 49.5 and 1.30 x 45 = 58.5: exact halves in decimal, not in binary.
  for (const Case& c :
       {Case{"cow1", 100, 45, 10}, Case{"cow1", 150, 68, 14}, Case{"cow2", 110, 50, 0},
        Case{"cow2", 130, 59, 0}, Case{"cow2", 101, 45, 0}}) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.hundredths));
    const AnimalTemplate cat = catalogueAt(c.hundredths);
    RoundModel m(*cat.find(c.id), 480);
    EXPECT_FALSE(m.udderPortions().has_value()) << "set by the first squirt";
    m.squirt();
    EXPECT_EQ(m.udderPortions(), c.portions);
    ASSERT_TRUE(m.levelStep().has_value());
    EXPECT_NEAR(*m.levelStep(), 30.0 / c.portions * 20, 1e-12);
    if (c.squirts) {
      EXPECT_EQ(milkDry(m), c.squirts);
      EXPECT_NEAR(m.bucketsMilked(), c.squirts / 10.0, 1e-9);
    }
  }
}

TEST(RoundModel, CowUdderLevelFollowsTheWorkedSteps) {
  const AnimalTemplate cat = catalogueAt(100);
  RoundModel m(*cat.find("cow1"), 480);
  EXPECT_EQ(m.udderLevel(), -110);
  m.squirt();
  EXPECT_NEAR(*m.levelStep(), 13.333333, 1e-5);
  EXPECT_NEAR(m.udderLevel(), -110 + 13.333333, 1e-5);
  for (int i = 2; i <= 9; ++i) EXPECT_FALSE(m.squirt()) << i;
  EXPECT_NEAR(m.udderLevel(), 10, 1e-9);
  EXPECT_TRUE(m.running());
  // The level is past the top: the next squirt finds the udder dry and leaves the level be.
  EXPECT_TRUE(m.squirt());
  EXPECT_FALSE(m.running());
  EXPECT_NEAR(m.udderLevel(), 10, 1e-9);
}

TEST(RoundModel, EveryAnimalEmptiesInEightToEighteenSquirts) {
  int shortest = 100, longest = 0;
  std::map<std::string, int> at;
  for (long long h : {100LL, 150LL}) {
    const AnimalTemplate cat = catalogueAt(h);
    for (const auto& r : cat.animalTemplates()) {
      RoundModel m(r, 480);
      const int n = milkDry(m);
      ASSERT_FALSE(m.running()) << r.id << " never ran dry";
      at[r.id + "@" + std::to_string(h)] = n;
      shortest = std::min(shortest, n);
      longest = std::max(longest, n);
    }
  }
  EXPECT_EQ(shortest, 8);
  EXPECT_EQ(longest, 18);
  EXPECT_EQ(at["goat1@100"], 8);
  EXPECT_EQ(at["buffalo@150"], 18);
  EXPECT_EQ(at["dog2@150"], 18);
}

TEST(RoundModel, BucketMilkClimbsFromBelowTheBottomAndStartsOverAtTheTop) {
  const AnimalTemplate cat = catalogueAt(150);
  // A long udder, so that the milk reaches the top (45 squirts) before the round ends.
  app::AnimalRecord deep = *cat.find("cow1");
  deep.milkLvL = -2000;
  RoundModel m(deep, 568);
  EXPECT_EQ(m.bucketMilkY(), 568 + 25);
  for (int i = 1; i < 45; ++i) m.squirt();
  EXPECT_EQ(m.bucketMilkY(), 568 - 19);
  m.squirt();
  EXPECT_EQ(m.bucketMilkY(), 568 + 25);
  EXPECT_TRUE(m.running());
}

TEST(RoundModel, PausedOrEndedRoundsTakeNoSquirtsAndEndedOnesNoPause) {
  const AnimalTemplate cat = catalogueAt(100);
  RoundModel m(*cat.find("goat1"), 480);
  m.squirt();
  ASSERT_TRUE(m.pause());
  EXPECT_TRUE(m.paused());
  EXPECT_FALSE(m.squirt());
  EXPECT_EQ(m.squirts(), 1);
  m.resume();
  EXPECT_TRUE(m.running());
  EXPECT_FALSE(m.paused());
  milkDry(m);
  ASSERT_FALSE(m.running());
  const int squirts = m.squirts();
  EXPECT_FALSE(m.pause()) << "an ended round has no pause menu";
  EXPECT_FALSE(m.paused());
  EXPECT_FALSE(m.squirt());
  EXPECT_EQ(m.squirts(), squirts);
}

}  // namespace
