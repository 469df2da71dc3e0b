// The loading screen at launch (simulator and device) and as the earn-coins scene's overlay.
#include "support/Game.h"

namespace test {
namespace {

using LoadingTest = GameTest;

TEST_F(LoadingTest, SimulatorFillsOnceAndOpensTheMenuAfterAboutThreeSeconds) {
  auto& g = launch({.simulator = true, .adFill = false});
  EXPECT_EQ(g.scene(), "sceneLoading");
  g.advance(2900);
  EXPECT_EQ(g.scene(), "sceneLoading");
  // The 2900 ms already run are added, so t counts from launch. Steps of 20 ms keep the overshoot
  // small against the 3000 to 3400 window.
  const double t = 2900 + g.advanceUntil([&] { return g.scene() == "MainMenuScene"; }, 2000, 20);
  EXPECT_EQ(g.scene(), "MainMenuScene");
  EXPECT_GE(t, 3000);
  EXPECT_LE(t, 3400);
  // Even with no ad fill, the simulator's wait ends without counting as a timeout.
  EXPECT_FALSE(g.app->video.adTimedOut);
  EXPECT_FALSE(g.app->launch.initLoad);
  // The launch's loading screen is removed once left.
  g.advance(100);
  EXPECT_EQ(g.rt->scenes().find("sceneLoading"), nullptr);
}

TEST_F(LoadingTest, DeviceWithoutAnyFillGivesUpBetweenTenAndElevenSeconds) {
  auto& g = launch({.simulator = false, .adFill = false});
  g.advance(9900);
  EXPECT_EQ(g.scene(), "sceneLoading");
  EXPECT_FALSE(g.app->video.adTimedOut);
  // The search may run to 11900 ms, past the bound checked below, so a late timeout fails on t and
  // not only on the flag.
  const double t = 9900 + g.advanceUntil([&] { return g.app->video.adTimedOut; }, 2000, 20);
  EXPECT_TRUE(g.app->video.adTimedOut);
  EXPECT_LE(t, 11000 + 100);
  // The flag is set before the menu is necessarily current, so the scene change gets up to another
  // second.
  g.advanceUntil([&] { return g.scene() == "MainMenuScene"; }, 1000);
  EXPECT_EQ(g.scene(), "MainMenuScene");
}

TEST_F(LoadingTest, DeviceLeavesAsSoonAsAVideoIsReady) {
  auto& g = launch({.simulator = false, .adFill = true});
  // The 12000 ms limit outlasts the give-up time, so a launch that ignored the ready video would
  // show up as a timeout.
  const double t = g.advanceUntil([&] { return g.scene() == "MainMenuScene"; }, 12000, 20);
  EXPECT_EQ(g.scene(), "MainMenuScene");
  EXPECT_FALSE(g.app->video.adTimedOut);
  // Ready well before the limit: the wait did not run to its end.
  EXPECT_LT(t, 9000);
}

TEST_F(LoadingTest, DeviceBarStartsAgainFromEmptyAfterEachFill) {
  auto& g = launch({.simulator = false, .adFill = false});
  auto* fill = g.find<engine::RectShape>("loadingFill");
  ASSERT_NE(fill, nullptr);
  const double w = g.rt->content().width;
  g.advance(1550);
  // The bar moves in thirtieths of the width, one per 100 ms: at 1550 ms it has made 15 steps, so
  // x is about 160 on a width of 320, give or take one step and a pixel.
  EXPECT_NEAR(fill->x, w * 15 / 30, w / 30 + 1);
  g.advance(1700);  // past one full fill
  // At 3250 ms the second fill is only about 250 ms old. A bar that stopped when full would still
  // be at the right edge.
  EXPECT_LT(fill->x, w / 2);
  EXPECT_EQ(g.scene(), "sceneLoading");
}

TEST_F(LoadingTest, EarnCoinsAfterATimedOutLaunchShowsTheLoadingOverlayThenGivesUp) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launch({.simulator = false, .adFill = false});
  g.advanceUntil([&] { return g.scene() == "MainMenuScene"; }, 12000);
  // What follows depends on a launch that gave up.
  ASSERT_TRUE(g.app->video.adTimedOut);
  g.dismissFirstLaunch();
  g.rt->scenes().gotoScene("EarnCoinsScene");
  g.advance(200);
  ASSERT_EQ(g.scene(), "EarnCoinsScene");
  EXPECT_EQ(g.overlay(), "sceneLoading");

  g.advanceUntil([&] { return g.alert().has_value(); }, 12000);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("error"));
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("video_error"));
  g.pressAlert();
  g.advance(600);
  EXPECT_EQ(g.scene(), "MainMenuScene");
  EXPECT_EQ(g.overlay(), std::nullopt);
  EXPECT_EQ(g.rt->scenes().find("EarnCoinsScene"), nullptr);
}

TEST_F(LoadingTest, EarnCoinsOverlayHidesWhenAVideoBecomesReady) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launch({.simulator = false, .adFill = false});
  g.advanceUntil([&] { return g.scene() == "MainMenuScene"; }, 12000);
  g.dismissFirstLaunch();
  g.rt->scenes().gotoScene("EarnCoinsScene");
  g.advance(200);
  ASSERT_EQ(g.overlay(), "sceneLoading");
  // Fill comes on only once the overlay is up, so the video becomes ready during its wait. The
  // 9000 ms limit below ends before a ten-second give-up could hide the overlay instead.
  g.rt->ads().setFill(true);
  g.advanceUntil([&] { return !g.overlay().has_value(); }, 9000);
  EXPECT_EQ(g.overlay(), std::nullopt);
  EXPECT_EQ(g.scene(), "EarnCoinsScene");
  // The launch without fill had set this flag, so false here means it was cleared since.
  EXPECT_FALSE(g.app->video.adTimedOut);
  EXPECT_FALSE(g.alert().has_value());
}

}  // namespace
}  // namespace test
