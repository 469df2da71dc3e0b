// The milking round driven with real touches through the runtime's input against the real
// scene: the play, the pull rules, the udder and the bucket.
#include <algorithm>
#include <cstdio>

#include "engine/audio/Audio.h"
#include "engine/display/Objects.h"
#include "engine/services/Analytics.h"
#include "game_support.h"

namespace game_test {
namespace {

class RoundTest : public ::testing::Test {
 protected:
  RoundWorld world;
};

// ---- The worked example and the length of a round ----

TEST_F(RoundTest, WorkedExampleCowAtOneAndOneAndAHalfBuckets) {
  struct Case {
    long long hundredths;
    int squirts;
    const char* badge;
    int portions;
  };
  for (const Case& c : {Case{100, 10, "Buckets: 1.00", 45}, Case{150, 14, "Buckets: 1.40", 68}}) {
    SCOPED_TRACE(c.hundredths);
    GameScene& s = world.enter("cow1", c.hundredths);
    ASSERT_TRUE(s.model().running());
    EXPECT_EQ(textOf(s, "bucketText"), "Buckets: 0.00");
    EXPECT_EQ(textOf(s, "nameText"), "Name: Betsy");
    for (int i = 1; i < c.squirts; ++i) {
      world.pull((i - 1) % 4 + 1);
      ASSERT_EQ(s.model().squirts(), i);
      ASSERT_TRUE(s.model().running()) << "ended early at squirt " << i;
    }
    EXPECT_EQ(s.model().udderPortions(), c.portions);
    world.pull(1);
    EXPECT_EQ(s.model().squirts(), c.squirts);
    EXPECT_FALSE(s.model().running());
    EXPECT_EQ(textOf(s, "bucketText"), c.badge);
    // Nothing more counts once the round has ended.
    world.pull(2);
    EXPECT_EQ(s.model().squirts(), c.squirts);
    // Out again so the next case builds a fresh round.
    world.waitForPrompt();
    s.offer().decline();
    world.rt().advance(400);
    ASSERT_FALSE(world.roundBuilt());
  }
}

// ---- Pull rules ----

TEST_F(RoundTest, StretchClampsAndExactlyFullStretchDoesNotSquirt) {
  GameScene& s = world.enter("cow1");  // teat 1: top 154, w 75, h 105
  const Point p = world.onTeat(1, 0.6);
  struct Step {
    double dy;       // from the touch-down point; each stays within the current bounds
    double stretch;  // vertical scale after the move
    double width;    // of the teat's bounds
    int squirts;
  };
  world.down(1, p);
  const double h = 105;
  for (const Step& c : {Step{21, 1.2, 75 * 0.96, 0}, Step{40, 1 + 40 / h, 75 * (1 - 8 / h), 0},
                        Step{63, 1.6, 75 * 0.88, 0}, Step{-50, 0.8, 75 * 1.04, 0},
                        Step{-10, 1 - 10 / h, 75 * (1 + 2 / h), 0},
                        Step{30, 1 + 30 / h, 75 * (1 - 6 / h), 0}, Step{64, 1.6, 75 * 0.88, 1}}) {
    world.move(1, {p.x, p.y + c.dy});
    EXPECT_NEAR(s.grip().stretch(1), c.stretch, 1e-12) << c.dy;
    EXPECT_NEAR(s.grip().bounds(1).w, c.width, 1e-9) << c.dy;
    EXPECT_EQ(s.model().squirts(), c.squirts) << c.dy;
  }
}

TEST_F(RoundTest, OneSquirtPerLatchAndAnyLiftReArmsIt) {
  GameScene& s = world.enter("cow1");
  const Point a = world.onTeat(1), b = world.onTeat(2);
  world.down(1, a);
  world.down(2, b);
  world.move(1, {a.x, a.y + 80});
  world.move(1, {a.x, a.y + 90});
  world.move(1, {a.x, a.y + 100});
  EXPECT_EQ(s.model().squirts(), 1) << "holding at full stretch gives one squirt";
  EXPECT_TRUE(s.grip().latched());
  world.move(2, {b.x, b.y + 85});
  EXPECT_EQ(s.model().squirts(), 1) << "the latch is shared by all fingers";
  world.up(1, {a.x, a.y + 100});
  EXPECT_FALSE(s.grip().latched());
  world.move(2, {b.x, b.y + 95});
  EXPECT_EQ(s.model().squirts(), 2) << "the first finger's lift re-armed the second teat";
  // A finger that holds nothing re-arms the latch too when it lifts.
  world.down(3, {5, 470});
  world.up(3, {5, 470});
  world.move(2, {b.x, b.y + 96});
  EXPECT_EQ(s.model().squirts(), 3);
}

TEST_F(RoundTest, FingersTakeTheLowestNumberedFreeTeatUnderThem) {
  GameScene& s = world.enter("cow1");
  // Teat 1 spans x 21.5..96.5, teat 2 96.5..161.5: the shared edge counts for both.
  const Point overlap{96.5, 200};
  ASSERT_TRUE(s.grip().bounds(1).contains(overlap) && s.grip().bounds(2).contains(overlap));
  world.down(1, overlap);
  EXPECT_TRUE(s.grip().held(1));
  EXPECT_FALSE(s.grip().held(2));
  world.down(2, overlap);
  EXPECT_TRUE(s.grip().held(2)) << "teat 1 is held, so the next free one";
  world.down(3, overlap);
  EXPECT_EQ(s.grip().fingers(), 3u);
  world.move(3, {overlap.x, overlap.y + 90});
  EXPECT_EQ(s.model().squirts(), 0) << "a third finger on two held teats holds nothing";
  world.move(2, {overlap.x, overlap.y + 70});
  EXPECT_EQ(s.model().squirts(), 1);
  world.up(1, overlap);
  EXPECT_FALSE(s.grip().held(1));
  EXPECT_TRUE(s.grip().held(2));
}

TEST_F(RoundTest, AFingerThatLandsOffEveryTeatNeverTakesOne) {
  GameScene& s = world.enter("cow1");
  const Point between{170, 150};  // above teats 2 and 3
  for (int n = 1; n <= 4; ++n) ASSERT_FALSE(s.grip().bounds(n).contains(between));
  world.down(1, between);
  const Point t3 = world.onTeat(3);
  world.move(1, t3);
  world.move(1, {t3.x, t3.y + 70});
  EXPECT_EQ(s.model().squirts(), 0);
  EXPECT_FALSE(s.grip().held(3));
  // The teat is still free for another finger.
  world.down(2, t3);
  EXPECT_TRUE(s.grip().held(3));
}

TEST_F(RoundTest, SlidingOffATeatKeepsItsLastStretch) {
  GameScene& s = world.enter("goat1");  // teat 1: x 60, w 70, h 104
  const Point p = world.onTeat(1);
  world.down(1, p);
  world.move(1, {p.x, p.y + 26});
  EXPECT_NEAR(s.grip().stretch(1), 1.25, 1e-12);
  world.move(1, {p.x + 60, p.y + 60});  // beside the teat
  EXPECT_NEAR(s.grip().stretch(1), 1.25, 1e-12);
  EXPECT_EQ(s.model().squirts(), 0);
  world.move(1, {p.x, p.y + 80});  // back within bounds, beyond full stretch
  EXPECT_EQ(s.model().squirts(), 1);
}

TEST_F(RoundTest, LiftBouncesTheTeatBackAndFreesItAtOnce) {
  GameScene& s = world.enter("cow1");
  const Point p = world.onTeat(1);
  world.down(1, p);
  world.move(1, {p.x, p.y + 40});
  world.up(1, {p.x, p.y + 40});
  EXPECT_FALSE(s.grip().held(1));
  EXPECT_EQ(s.grip().fingers(), 0u);
  world.rt().advance(30);
  EXPECT_LT(s.grip().stretch(1), 1.38);  // on its way to 0.95
  world.rt().advance(200);
  EXPECT_DOUBLE_EQ(s.grip().stretch(1), 1);
}

TEST_F(RoundTest, PauseReleasesHeldTeatsOnTheirNextMoveWithoutASquirt) {
  GameScene& s = world.enter("cow1");
  const Point p = world.onTeat(1);
  world.down(1, p);
  world.move(1, {p.x, p.y + 30});
  world.tap({23, 30});  // the pause button
  ASSERT_FALSE(s.model().running());
  EXPECT_EQ(world.app().rt.analytics().events().back().action, "User paused game");
  const double stretched = s.grip().stretch(1);
  ASSERT_GT(stretched, 1.2);
  world.move(1, {p.x, p.y + 90});
  EXPECT_EQ(s.model().squirts(), 0);
  EXPECT_FALSE(s.grip().held(1));
  EXPECT_EQ(s.grip().fingers(), 0u);
  // The teat bounces back there and then, behind the pause menu.
  world.rt().advance(30);
  EXPECT_LT(s.grip().stretch(1), stretched);
  world.rt().advance(200);
  EXPECT_DOUBLE_EQ(s.grip().stretch(1), 1);
  EXPECT_FALSE(s.model().running());
  // Fingers that come down while paused hold nothing.
  world.down(2, world.onTeat(2));
  EXPECT_FALSE(s.grip().held(2));
  world.up(2, world.onTeat(2));
  world.tap({23, 30});  // the resume button, in the same place
  ASSERT_TRUE(s.model().running());
  world.rt().advance(300);
  EXPECT_DOUBLE_EQ(s.grip().stretch(1), 1);
  world.pull(1);
  EXPECT_EQ(s.model().squirts(), 1);
}

// ---- Squirts, sound and the bucket ----

TEST_F(RoundTest, SquirtIsPlacedUnderTheTeatAndFades) {
  GameScene& s = world.enter("cow1");
  const Point p = world.onTeat(1);
  world.down(1, p);
  world.move(1, {p.x, p.y + 50});  // stretch 1 + 50/105
  const engine::Rect before = s.grip().bounds(1);
  world.move(1, {p.x, p.y + 70});
  auto* squirt = findNamed(s.view(), "squirt1");
  ASSERT_NE(squirt, nullptr);
  // Centre at the teat's centre line + 8, its bottom edge (at the stretch it had) + 95.
  EXPECT_NEAR(squirt->x, 59 + 8, 1e-9);
  EXPECT_NEAR(squirt->y, before.bottom() + 95, 1e-9);
  EXPECT_GT(squirt->alpha, 0.7);
  world.rt().advance(150);
  EXPECT_EQ(squirt->alpha, 0);
}

TEST_F(RoundTest, SquirtSoundsFollowTheSoundSetting) {
  auto milkingPlays = [&] {
    for (const auto& [ch, path] : world.rt().audio().playing())
      if (ch != 1 && (path == "sounds/milking.wav" || path == "sounds/milksplash.wav")) return true;
    return false;
  };
  GameScene& s = world.enter("cow1");
  world.pull(1);
  EXPECT_TRUE(milkingPlays());
  world.rt().advance(3000);
  world.app().constants.setSoundOn(false);
  world.pull(2);
  EXPECT_FALSE(milkingPlays());
  EXPECT_EQ(s.model().squirts(), 2);
  EXPECT_EQ(s.model().bucketsMilked(), 0.2);
}

TEST_F(RoundTest, BucketMilkRisesOnePerSquirtFromBelowTheBottom) {
  GameScene& s = world.enter("cow1");
  const double h = world.rt().content().height;
  const engine::DisplayObject* milk = findNamed(s.view(), "bucketMilk");
  ASSERT_NE(milk, nullptr);
  EXPECT_EQ(milk->y, h + 25);
  for (int i = 1; i <= 5; ++i) world.pull(i % 4 + 1);
  EXPECT_EQ(milk->y, h + 20);
}

TEST_F(RoundTest, SecondRoundOfTheSameAnimalStartsAfresh) {
  world.enter("goat2", 125);
  world.pull(1);
  world.pull(2);
  world.quitRound();
  ASSERT_FALSE(world.roundBuilt());
  EXPECT_FALSE(world.app().constants.isAnimalLockedById("goat2"));
  world.app().constants.currentStagePlayed = "goat2";
  world.rt().scenes().gotoScene("GameScene");
  world.rt().advance(100);
  GameScene& second = world.scene();
  EXPECT_EQ(second.model().squirts(), 0);
  EXPECT_EQ(second.model().bucketsMilked(), 0);
  EXPECT_EQ(second.model().udderLevel(), -100);
  EXPECT_EQ(second.model().animal().bucketsOfMilk, 1.25);
}

TEST(RoundCatalogue, TheRegisteredRoundKeepsOneDrawForTheWholeRun) {
  RoundWorld world;
  auto& scenes = world.rt().scenes();
  world.app().constants.currentStagePlayed = "pig3";
  scenes.gotoScene("GameScene");
  world.rt().advance(100);
  auto* s = dynamic_cast<GameScene*>(scenes.find("GameScene"));
  ASSERT_NE(s, nullptr);
  const app::AnimalRecord* first = &s->model().animal();
  const double buckets = first->bucketsOfMilk;
  s->quitGameFromPaused();
  world.rt().advance(400);
  world.app().constants.currentStagePlayed = "pig3";
  scenes.gotoScene("GameScene");
  world.rt().advance(100);
  s = dynamic_cast<GameScene*>(scenes.find("GameScene"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(&s->model().animal(), first);
  EXPECT_EQ(s->model().animal().bucketsOfMilk, buckets);
}

TEST_F(RoundTest, AFingerStillOnATeatWhenTheRoundIsLeftIsDropped) {
  GameScene& s = world.enter("cow1");
  const Point p = world.onTeat(2);
  world.down(1, p);
  world.move(1, {p.x, p.y + 30});
  world.tap({23, 30});  // pause with another finger
  ASSERT_TRUE(s.grip().held(2));
  world.tap({160, 240});  // the home button at the screen centre
  world.rt().advance(400);
  ASSERT_FALSE(world.roundBuilt());
  EXPECT_EQ(world.rt().scenes().currentSceneName(), "LevelSelectScene");
  // The resting finger moves on and lifts over the level select: nothing of the round answers.
  world.move(1, {p.x, p.y + 120});
  world.up(1, {p.x, p.y + 120});
  world.rt().advance(400);
  EXPECT_EQ(world.rt().scenes().currentSceneName(), "LevelSelectScene");
  EXPECT_FALSE(world.app().constants.isAnimalLockedById("cow1"));
}

TEST_F(RoundTest, AnUnknownStagePlaysTheFirstAnimal) {
  GameScene& s = world.enter("unicorn");
  EXPECT_EQ(s.model().animal().id, "cow1");
  EXPECT_TRUE(s.model().running());
}

}  // namespace
}  // namespace game_test
