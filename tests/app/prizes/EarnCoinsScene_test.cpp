// Earning coins by rewarded video, up to the limit.
#include "app/prizes/EarnCoinsScene.h"

#include "engine/services/Ads.h"
#include "support/Game.h"

namespace test {
namespace {

using EarnCoinsTest = GameTest;

// Must start on the main menu, where band3 is. A rewarded video has to be loaded before the tap,
// so this waits up to 10000 for one. The checks are EXPECTs because gtest's ASSERT macros need a
// function that returns void.
Game& toEarnCoins(Game& g) {
  g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
  EXPECT_TRUE(g.tap("band3"));
  g.advance(800);
  EXPECT_EQ(g.scene(), "EarnCoinsScene");
  return g;
}

// Plays one video to its close (the player taps play, then the close control).
void watchOne(Game& g, const std::string& button = "btnPlay") {
  // Each play needs a loaded video of its own. Without one a play button brings up the video_error
  // alert, as the last test here shows. The ASSERTs below leave this helper alone, and the calling
  // test runs on.
  g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
  ASSERT_TRUE(g.tap(button));
  ASSERT_TRUE(g.rt->ads().isShowing());
  g.rt->ads().closeShowing();
  g.settle(300);
}

TEST_F(EarnCoinsTest, TheTenthVideoStillCreditsAndTheNextPlayShowsTheLimitAlert) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchToMenu();
  // Nine are already counted, so one more video makes ten: it is still paid, and getCanEarn turns
  // false straight after.
  g.app->constants.setWatchCount(9);
  toEarnCoins(g);
  EXPECT_FALSE(g.find("rewardGroup")->isVisible);
  watchOne(g);
  // The player starts with 10000 coins and a view pays 5 by default.
  EXPECT_EQ(g.app->user.coins(), 10005);
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 10005);
  EXPECT_EQ(g.app->constants.getWatchedCount(), 10);
  EXPECT_FALSE(g.app->constants.getCanEarn());
  EXPECT_TRUE(g.find("rewardGroup")->isVisible);
  EXPECT_FALSE(g.find("btnPlay")->isVisible);
  // Builds the expected text by putting 5 for each %1 in the translated message. The loop ends
  // because the inserted text holds no %1 of its own.
  EXPECT_EQ(g.textOf("rewardMessage"), [&] {
    auto t = g.app->getLingwickString("video_earned_message");
    for (auto at = t.find("%1"); at != std::string::npos; at = t.find("%1")) t.replace(at, 2, "5");
    return t;
  }());

  // The ok button plays again, and the limit stops it.
  g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
  // A video is loaded at this point, so when none starts it is the limit that stopped it, not a
  // lack of ads.
  ASSERT_TRUE(g.tap("yes"));
  EXPECT_FALSE(g.rt->ads().isShowing());
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("cant_earn_title"));
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("cant_earn_msg"));
  g.pressAlert();
  g.advance(100);
  EXPECT_EQ(g.app->user.coins(), 10005);

  // The server heard the new balance.
  g.settle(1000);
  const auto players = server_->players();
  ASSERT_EQ(players.size(), 1u);
  // The tabs on both sides make the match a whole column, so a balance such as 110005 would not
  // pass.
  EXPECT_NE(players[0].find("\t10005\t"), std::string::npos) << players[0];
}

TEST_F(EarnCoinsTest, TheServersCoinsPerViewAreCredited) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchToMenu();
  // Replaces the default of 5 before the scene opens, so 10000 becomes 10025 after one video.
  g.app->constants.setEarnPerView(25);
  toEarnCoins(g);
  watchOne(g);
  EXPECT_EQ(g.app->user.coins(), 10025);
}

TEST_F(EarnCoinsTest, NoThanksGoesBackToPlayAndTheSceneIsKeptWhenLeft) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchToMenu();
  toEarnCoins(g);
  watchOne(g);
  ASSERT_TRUE(g.find("rewardGroup")->isVisible);
  // Back and in again: the reward is still on screen.
  ASSERT_TRUE(g.tap("back"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "MainMenuScene");
  // The second visit plays no video, so a visible reward group can only be left over from the
  // first.
  toEarnCoins(g);
  EXPECT_TRUE(g.find("rewardGroup")->isVisible);
  ASSERT_TRUE(g.tap("no"));
  EXPECT_FALSE(g.find("rewardGroup")->isVisible);
  EXPECT_TRUE(g.find("btnPlay")->isVisible);
}

TEST_F(EarnCoinsTest, OkWithoutAVideoShowsTheErrorAndKeepsTheReward) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchToMenu();
  toEarnCoins(g);
  watchOne(g);
  // Ads are cut off only after watchOne, which needs a video to load. The ASSERT below confirms
  // that none is ready before ok is tapped.
  g.rt->ads().setFill(false);
  g.advance(5000);
  ASSERT_FALSE(g.rt->ads().isLoaded("rewardedVideo"));
  ASSERT_TRUE(g.tap("yes"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("video_error"));
  g.pressAlert();
  EXPECT_TRUE(g.find("rewardGroup")->isVisible);
}

}  // namespace
}  // namespace test
