// A whole loop as a player plays it: menu, level select, a round on cow1, decline the doubling,
// back at the level select with the count-up; then the time-block lock.
#include "app/game/CoinOffer.h"
#include "app/game/GameScene.h"
#include "app/game/RoundModel.h"
#include "app/game/TeatGrip.h"
#include "app/menus/LevelSelectScene.h"
#include "engine/automation/Automation.h"
#include "support/Game.h"

namespace test {
namespace {

using GameLoopTest = GameTest;

app::GameScene* round(Game& g) {
  return dynamic_cast<app::GameScene*>(g.rt->scenes().find("GameScene"));
}

// Pulls teat 1 down and lets go until the animal runs dry.
void milkDry(Game& g) {
  auto* r = round(g);
  ASSERT_NE(r, nullptr);
  for (int pull = 0; pull < 40 && r->model().running(); ++pull) {
    const auto b = r->grip().bounds(1);
    const engine::Point start{b.x + b.w / 2, b.y + b.h * 0.3};
    g.touch(engine::TouchPhase::Began, start, 1);
    g.advance(20);
    for (int i = 1; i <= 6; ++i) {
      g.touch(engine::TouchPhase::Moved, {start.x, start.y + b.h * 0.14 * i}, 1);
      g.advance(17);
    }
    g.touch(engine::TouchPhase::Ended, {start.x, start.y + b.h * 0.84}, 1);
    g.advance(200);
  }
  EXPECT_FALSE(r->model().running());
}

// The text object showing `text` in the current scene, or null.
engine::DisplayObject* findText(engine::DisplayObject& root, const std::string& text) {
  if (root.isRemoved() || !root.isVisible) return nullptr;
  if (auto* t = dynamic_cast<engine::Text*>(&root); t && t->text() == text) return t;
  if (auto* grp = dynamic_cast<engine::Group*>(&root))
    for (std::size_t i = 0; i < grp->numChildren(); ++i)
      if (auto* o = findText(grp->child(i), text)) return o;
  return nullptr;
}

// Taps the round's "No thanks" under the coin prompt.
void declineTheDoubling(Game& g) {
  auto* decline =
      findText(g.rt->scenes().find("GameScene")->view(), g.app->getLingwickString("No thanks"));
  ASSERT_NE(decline, nullptr);
  const auto b = decline->contentBounds();
  g.tapAt({b.x + b.w / 2, b.y + b.h / 2});
}

TEST_F(GameLoopTest, ARoundOnCow1CreditsItsCoinsAndLocksTheCowUntilNoon) {
  auto& g = launchToMenu({.wallClock = localTime(2026, 5, 5, 11, 50)});
  const double before = g.app->user.coins();
  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  ASSERT_TRUE(g.tap("cow1"));
  g.advance(600);
  ASSERT_EQ(g.scene(), "GameScene");
  EXPECT_EQ(g.app->constants.currentStagePlayed, "cow1");
  EXPECT_TRUE(g.logged("User milking cow1"));

  milkDry(g);
  g.advance(1500);
  const double coins = round(g)->model().coins();
  EXPECT_GE(coins, g.app->constants.getPlayMin());
  ASSERT_NO_FATAL_FAILURE(declineTheDoubling(g));

  // Back at the level select, counting up to the new balance.
  bool sawCounting = false;
  for (int i = 0; i < 60 && g.scene() != "LevelSelectScene"; ++i) g.advance(50);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  const std::string final = "x" + app::commaValue(before + coins);
  for (int i = 0; i < 120; ++i) {
    g.rt->step(1000.0 / 60);
    if (g.textOf("userCoinsAmount") != final) sawCounting = true;
  }
  EXPECT_EQ(sawCounting, coins > 1);
  EXPECT_EQ(g.textOf("userCoinsAmount"), final);
  // And its music plays again.
  engine::Automation drv(*g.rt);
  EXPECT_EQ(drv.handle({{"op", "audio"}})["channels"].value("1", ""), "sounds/intro.caf");
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], before + coins);
  if (haveServer()) {
    g.settle(1000);
    const auto players = server_->players();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_NE(players[0].find("\t" + app::formatNumber(before + coins) + "\t"), std::string::npos)
        << players[0];
  }

  // The cow is milked for this half of the day.
  EXPECT_TRUE(g.find("lock_cow1")->isVisible);
  ASSERT_TRUE(g.tap("cow1"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("cant_milk_title"));
  g.pressAlert();
  g.advance(200);
  EXPECT_EQ(g.scene(), "LevelSelectScene");

  g.rt->clock().setLocal(localTime(2026, 5, 5, 12, 0));
  g.advance(100);
  ASSERT_TRUE(g.tap("cow1"));
  EXPECT_FALSE(g.alert().has_value());
  g.advance(600);
  EXPECT_EQ(g.scene(), "GameScene");
}

TEST_F(GameLoopTest, ARoundEndedAtTheVideoLimitOpensEarningAgain) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchToMenu();
  g.app->constants.setWatchCount(10);
  ASSERT_FALSE(g.app->constants.getCanEarn());
  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  ASSERT_TRUE(g.tap("cow2"));
  g.advance(600);
  milkDry(g);
  EXPECT_TRUE(g.app->constants.getCanEarn());
  EXPECT_EQ(g.app->constants.getWatchedCount(), 0);

  // Back through the level select to the earn-coins scene, where a video plays and credits.
  g.advance(1500);
  ASSERT_NO_FATAL_FAILURE(declineTheDoubling(g));
  g.advanceUntil([&] { return g.scene() == "LevelSelectScene"; }, 3000);
  ASSERT_TRUE(g.tap("back"));
  g.advance(800);
  g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
  ASSERT_TRUE(g.tap("band3"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "EarnCoinsScene");
  const double before = g.app->user.coins();
  ASSERT_TRUE(g.tap("btnPlay"));
  ASSERT_TRUE(g.rt->ads().isShowing());
  g.rt->ads().closeShowing();
  g.settle(300);
  EXPECT_EQ(g.app->user.coins(), before + g.app->constants.getEarnPerView());
  EXPECT_EQ(g.app->constants.getWatchedCount(), 1);
}

}  // namespace
}  // namespace test
