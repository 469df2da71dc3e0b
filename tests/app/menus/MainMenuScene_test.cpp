// The main menu: first launch, balance, switches, bands and the help overlay.
#include "engine/audio/Audio.h"
#include "engine/services/Analytics.h"
#include "support/Game.h"

namespace test {
namespace {

using MainMenuTest = GameTest;

// Into the level select by the play band and back to the menu by its arrow.
void visitLevelSelect(Game& g) {
  // A failed ASSERT here returns from this helper alone, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  ASSERT_TRUE(g.tap("back"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "MainMenuScene");
}

TEST_F(MainMenuTest, WhileTheMenuWaitsToLeaveItsOtherControlsDoNothing) {
  auto& g = launchToMenu();
  const bool soundBefore = g.app->constants.soundOn();
  // Both touch phases are sent without advancing the clock, so a whole series of presses falls at
  // one virtual instant. Advancing between them could let the fade begin and the test would no
  // longer cover the waiting period.
  auto pressAndLift = [&](const std::string& name) {
    auto* o = g.findVisible(name);
    ASSERT_NE(o, nullptr) << name;
    const auto b = o->contentBounds();
    const engine::Point p{b.x + b.w / 2, b.y + b.h / 2};
    g.touch(engine::TouchPhase::Began, p);
    g.touch(engine::TouchPhase::Ended, p);
  };
  pressAndLift("band1");
  // All within the menu's 100 ms before its fade begins.
  for (const char* control : {"profile", "help", "sound", "music", "band3"}) pressAndLift(control);
  g.advance(800);
  EXPECT_EQ(g.scene(), "LevelSelectScene");
  EXPECT_EQ(g.overlay(), std::nullopt) << "no form or help over the level select";
  EXPECT_EQ(g.app->constants.soundOn(), soundBefore);
  EXPECT_FALSE(g.logged("Showing registration overlay"));
  EXPECT_FALSE(g.logged("Earn menu item selected"));
}

TEST_F(MainMenuTest, FirstLaunchShowsHelpThenRegistrationAndTheNextVisitNeither) {
  {
    auto& g = launch();
    // The overlays are left open here because their order is what is tested; launchToMenu would
    // hand over a menu with them already closed.
    g.toMainMenu();
    EXPECT_EQ(g.overlay(), "sceneHelpOverlay");
    EXPECT_EQ(g.textOf("menuCoins"), "x10,000");
    ASSERT_TRUE(g.tap("helpClose"));
    g.advance(600);
    EXPECT_EQ(g.overlay(), "SignUpScene");
    ASSERT_TRUE(g.tap("close"));
    g.advance(600);
    EXPECT_EQ(g.overlay(), std::nullopt);
    EXPECT_TRUE(g.logged("On main menu scene"));

    // Leaving and coming back in the same run opens nothing.
    ASSERT_NO_FATAL_FAILURE(visitLevelSelect(g));
    EXPECT_EQ(g.overlay(), std::nullopt);
  }
  // A second launch in the same test acts as the next start of the same install, so what the first
  // run saved decides that no overlay opens. The unchanged balance shows that the starting coins
  // are not given twice.
  auto& next = launch();
  next.toMainMenu();
  next.advance(500);
  EXPECT_EQ(next.overlay(), std::nullopt);
  EXPECT_EQ(next.textOf("menuCoins"), "x10,000");
}

TEST_F(MainMenuTest, HelpOpenedByHandClosesBackToTheMenu) {
  auto& g = launchToMenu();
  ASSERT_TRUE(g.tap("help"));
  g.advance(100);
  EXPECT_EQ(g.overlay(), "sceneHelpOverlay");
  ASSERT_TRUE(g.tap("helpClose"));
  g.advance(600);
  EXPECT_EQ(g.overlay(), std::nullopt);
  EXPECT_EQ(g.scene(), "MainMenuScene");
}

TEST_F(MainMenuTest, BalanceIsCommaGroupedAndFreshOnEveryVisit) {
  auto& g = launchToMenu();
  // The starting 10,000 coins are subtracted from the gift: 10,000 + 1,224,567 = 1,234,567. The
  // label is read after leaving and returning, so it must be built from the current balance.
  g.app->user.giveUserCoins(1234567 - 10000);
  ASSERT_NO_FATAL_FAILURE(visitLevelSelect(g));
  EXPECT_EQ(g.textOf("menuCoins"), "x1,234,567");
}

TEST_F(MainMenuTest, BandsAreDeafWhileAnOverlayIsShown) {
  auto& g = launchToMenu();
  ASSERT_TRUE(g.tap("profile"));
  g.advance(600);
  ASSERT_EQ(g.overlay(), "SignUpScene");
  // The band lies under the modal form: a tap there goes nowhere.
  auto* band = g.findIn("MainMenuScene", "band1");
  ASSERT_NE(band, nullptr);
  const auto b = band->contentBounds();
  g.tapAt({b.x + b.w / 2, b.y + b.h / 2});
  // This is as long as the wait that completes a scene change in visitLevelSelect, so a change
  // started by the tap would show by now.
  g.advance(800);
  EXPECT_EQ(g.scene(), "MainMenuScene");
}

TEST_F(MainMenuTest, SoundOffMusicOnTheMusicSwitchStopsTheMusicWithoutAClick) {
  auto& g = launchToMenu();
  auto& audio = g.rt->audio();
  // Channel 1 carries the music and channel 3 the click, as the checks below show.
  EXPECT_TRUE(audio.isActive(1));
  ASSERT_TRUE(g.tap("sound"));
  EXPECT_FALSE(g.app->constants.soundOn());
  EXPECT_TRUE(g.logged("Toggle sound off"));
  // Channel 3 is silenced first, so activity found there after the next tap could come only from
  // the music switch.
  audio.stop(3);
  ASSERT_TRUE(g.tap("music"));
  EXPECT_FALSE(g.app->constants.musicOn());
  EXPECT_FALSE(audio.isActive(1));
  EXPECT_FALSE(audio.isActive(3));
  // Both switches were saved with the box.
  const auto box = g.readDocument("SETTINGS.box.json");
  ASSERT_TRUE(box.is_object());
  // The fallback is true, so a key missing from the saved file fails the check just as a wrong
  // value would.
  EXPECT_EQ(box.value("SOUND_ON", true), false);
  EXPECT_EQ(box.value("MUSIC_ON", true), false);

  ASSERT_TRUE(g.tap("music"));
  EXPECT_TRUE(g.app->constants.musicOn());
  EXPECT_TRUE(audio.isActive(1));
  // Turning sound effects back on is heard (read at the release: the click is short).
  auto* soundOff = g.findVisible("sound");
  ASSERT_NE(soundOff, nullptr);
  const auto b = soundOff->contentBounds();
  g.touch(engine::TouchPhase::Began, {b.x + b.w / 2, b.y + b.h / 2});
  g.advance(50);
  g.touch(engine::TouchPhase::Ended, {b.x + b.w / 2, b.y + b.h / 2});
  EXPECT_TRUE(g.app->constants.soundOn());
  EXPECT_EQ(audio.playing()[3], "sounds/click.wav");
  EXPECT_TRUE(g.logged("Toggle sound on"));
}

TEST_F(MainMenuTest, ATouchThatEndsOutsideTheSwitchChangesNothing) {
  auto& g = launchToMenu();
  auto* sound = g.findVisible("sound");
  ASSERT_NE(sound, nullptr);
  const auto b = sound->contentBounds();
  g.touch(engine::TouchPhase::Began, {b.x + b.w / 2, b.y + b.h / 2});
  g.advance(50);
  // The release point lies 40 units right of and 40 above the switch. For a box at x 10, y 100 and
  // width 40 that is (90, 60), and the move takes the touch there before it ends.
  g.touch(engine::TouchPhase::Moved, {b.x + b.w + 40, b.y - 40});
  g.touch(engine::TouchPhase::Ended, {b.x + b.w + 40, b.y - 40});
  g.advance(50);
  EXPECT_TRUE(g.app->constants.soundOn());
}

TEST_F(MainMenuTest, EarnCoinsBandNeedsAReadyVideo) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchToMenu({.adFill = false});
  ASSERT_TRUE(g.tap("band3"));
  // The alert is expected straight after the tap, with no scene change to wait for.
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("video_error"));
  g.pressAlert();
  g.advance(500);
  EXPECT_EQ(g.scene(), "MainMenuScene");

  g.rt->ads().setFill(true);
  // Turning fill on does not make a video ready at once. Tapping before it has loaded would meet
  // the same refusal as above.
  g.advanceUntil([&] { return g.rt->ads().isLoaded("rewardedVideo"); }, 10000);
  ASSERT_TRUE(g.tap("band3"));
  g.advance(800);
  EXPECT_EQ(g.scene(), "EarnCoinsScene");
  EXPECT_TRUE(g.logged("Earn menu item selected"));
  // The menu is discarded when left.
  EXPECT_EQ(g.rt->scenes().find("MainMenuScene"), nullptr);
}

TEST_F(MainMenuTest, PlayBandSplashesMilkThatOutlivesTheMenu) {
  auto& g = launchToMenu();
  ASSERT_TRUE(g.tap("band1"));
  EXPECT_TRUE(g.logged("Milk menu item selected"));
  g.advance(600);
  EXPECT_EQ(g.scene(), "LevelSelectScene");
  EXPECT_EQ(g.rt->scenes().find("MainMenuScene"), nullptr);
  // The search starts at the stage because the menu's own view is already gone. A splash parented
  // to that view would have been removed with it, hence the check on the parent.
  auto* splash = Game::findIn(g.rt->stage(), "milkSplash");
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->parent(), &g.rt->stage());
  g.advance(3000);
  // The splash must also clean itself up, or each visit to the level select would leave another
  // one on the stage.
  EXPECT_EQ(Game::findIn(g.rt->stage(), "milkSplash"), nullptr);
}

TEST_F(MainMenuTest, StoreBandEntersTheStore) {
  auto& g = launchToMenu();
  ASSERT_TRUE(g.tap("band4"));
  // Unlike the earn-coins band, this one opens without asking for anything first, so no alert may
  // appear.
  EXPECT_FALSE(g.alert());
  g.advance(800);
  EXPECT_EQ(g.scene(), "StoreScene");
  EXPECT_TRUE(g.logged("Store menu item selected"));
  EXPECT_EQ(g.rt->scenes().find("MainMenuScene"), nullptr) << "the menu is discarded";
}

}  // namespace
}  // namespace test
