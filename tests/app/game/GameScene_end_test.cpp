// The end of a round: the lock, the watch count, the coin draw and its prompt, declining and
// doubling by rewarded video, the pause menu and the way back to the level select.
#include <regex>

#include "app/core/UserClass.h"
#include "engine/anim/Tweens.h"
#include "engine/audio/Audio.h"
#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"
#include "game_support.h"

namespace game_test {
namespace {

std::string amountShown(GameScene& s) { return textOf(s, "coinAmount"); }

// Keeps the order of the event log, so back() is the latest action; the switch test depends on
// that.
std::vector<std::string> actions(RoundWorld& w) {
  std::vector<std::string> out;
  for (const auto& e : w.rt().analytics().events()) out.push_back(e.action);
  return out;
}

// Tells only that the action was logged at some point in this world, not when or how often.
bool logged(RoundWorld& w, const std::string& action) {
  auto a = actions(w);
  return std::find(a.begin(), a.end(), action) != a.end();
}

// The name must start the body or follow an ampersand, so a longer field name ending in "amount"
// does not match. Only the whole part is returned: "cmd=coins&amount=10007.0" gives 10007. A body
// without the field gives -1, which no real balance equals.
long long amountIn(const std::string& body) {
  std::smatch m;
  static const std::regex amount("(?:^|&)amount=([0-9.]+)");
  return std::regex_search(body, m, amount) ? std::stoll(m[1].str()) : -1;
}

// Milks the animal dry and waits for the coin prompt.
GameScene& endedRound(RoundWorld& w, const std::string& id = "goat1") {
  // The running check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value. On return the coins are drawn but not yet credited, so callers can still take the
  // starting balance afterwards.
  GameScene& s = w.enter(id, 100);
  w.milkDry();
  EXPECT_FALSE(s.model().running());
  w.waitForPrompt();
  return s;
}

// Runs frames until a rewarded video is loaded for the doubling; false when none comes.
bool videoLoaded(RoundWorld& w) {
  // Loading happens in real time, so this may take up to pumpUntil's default of 30 seconds of wall
  // time. Frames keep running meanwhile, and the prompt simply stays up.
  return test::pumpUntil(w.rt(), [&] { return w.rt().ads().isLoaded("rewardedVideo"); });
}

TEST(RoundEnd, EndingLocksTheAnimalAndTheLockIsSaved) {
  RoundWorld w;
  GameScene& s = w.enter("goat3", 100);
  EXPECT_FALSE(w.app().constants.isAnimalLockedById("goat3"));
  // Something naming another animal during the round does not move the lock.
  w.app().constants.currentStagePlayed = "goat1";
  w.milkDry();
  EXPECT_TRUE(w.app().constants.isAnimalLockedById("goat3"));
  EXPECT_FALSE(w.app().constants.isAnimalLockedById("goat1"));
  ASSERT_FALSE(w.app().constants.lockedTable.empty());
  EXPECT_EQ(w.app().constants.lockedTable.back().id, "goat3");
  // Ending the round also lets go of every finger that was still holding on.
  EXPECT_EQ(s.grip().fingers(), 0u);
  // The settings box on disk holds the lock.
  const nlohmann::json box = w.saved("SETTINGS.box.json");
  ASSERT_TRUE(box.is_object()) << box.dump();
  EXPECT_TRUE(box.contains("milked") && box["milked"].contains("goat3")) << box.dump();
}

TEST(RoundEnd, SpilledMilkPlaysThenThePromptShowsTheDraw) {
  RoundWorld w;
  GameScene& s = w.enter("goat1", 100);
  w.milkDry();
  auto* spilled = findNamed(s.view(), "spilledMilk");
  auto* prompt = findNamed(s.view(), "gameOverViewCow");
  ASSERT_TRUE(spilled && prompt);
  EXPECT_FALSE(prompt->isVisible);
  // The two advances look at both sides of the overlay's fade. At 500 ms it is opaque and nothing
  // is drawn; at 1400 ms it has gone, the prompt is up and the coins exist.
  w.rt().advance(500);
  EXPECT_DOUBLE_EQ(spilled->alpha, 1);
  EXPECT_FALSE(prompt->isVisible);
  EXPECT_EQ(s.model().coins(), 0) << "the draw waits for the overlay";
  w.rt().advance(900);
  EXPECT_DOUBLE_EQ(spilled->alpha, 0);
  EXPECT_TRUE(prompt->isVisible);
  EXPECT_GE(s.model().coins(), 5);
  EXPECT_LE(s.model().coins(), 10);
  EXPECT_EQ(amountShown(s), app::commaValue(s.model().coins()));
  // The doubled amount is set aside at the draw, before the player chooses: a draw of 7 puts 14
  // here.
  EXPECT_EQ(w.app().round.doubleBank, s.model().coins() * 2);
  // The ended round takes no pulls and no pause.
  w.tap({23, 30});
  auto* pauseMenu = findNamed(s.view(), "pauseMenu");
  EXPECT_FALSE(pauseMenu->isVisible);
}

TEST(RoundEnd, CoinsAreDrawnBetweenTheServersBoundsTimesItsMultiplier) {
  // The draw is random, so a case gives the range lo to hi and the step the result must be a
  // multiple of. The step is never 0, since fmod by 0 is not a number and the check would fail.
  struct Case {
    const char* what;
    double min, max;
    std::optional<double> multiplier;
    double lo, hi, step;
    const char* shown;  // when every draw gives the same text
  };
  // The multiplier applies after a whole number is drawn: with 3, a draw of 7 pays 21, so 15 to 30
  // in steps of 3. Bounds given the wrong way round, 12 and 8, still draw from 8 to 12. No
  // multiplier leaves the default, which pays the plain draw.
  const std::vector<Case> cases = {
      {"defaults", 5, 10, std::nullopt, 5, 10, 1, nullptr},
      {"multiplier 3", 5, 10, 3, 15, 30, 3, nullptr},
      {"multiplier 0", 5, 10, 0, 0, 0, 1, "0"},
      {"minimum above maximum", 12, 8, std::nullopt, 8, 12, 1, nullptr},
      {"thousands", 1500, 1500, std::nullopt, 1500, 1500, 1, "1,500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundWorld w;
    auto& k = w.app().constants;
    // The bounds and multiplier are set before the round is entered, so they are in place when its
    // coins are drawn.
    k.setPlayMin(c.min);
    k.setPlayMax(c.max);
    if (c.multiplier) k.setMultiplier(*c.multiplier);
    GameScene& s = endedRound(w);
    const double coins = s.model().coins();
    EXPECT_GE(coins, c.lo);
    EXPECT_LE(coins, c.hi);
    EXPECT_EQ(std::fmod(coins, c.step), 0);
    if (c.shown) {
      EXPECT_EQ(amountShown(s), c.shown);
    }
    // Both ways out still work, whatever was drawn.
    const double before = w.app().user.coins();
    w.tap(centreOf(s, "declineButton"));
    EXPECT_EQ(w.app().user.coins(), before + coins);
    w.rt().advance(400);
    EXPECT_FALSE(w.roundBuilt());
  }
}

TEST(RoundEnd, WatchCountIsResetOnlyAtItsMaximum) {
  // With a maximum of 10, a count of 10 goes back to 0 while 9 stays 9. The case of 0 shows that a
  // fresh count is left alone.
  for (auto [watched, after] : {std::pair{10.0, 0.0}, std::pair{9.0, 9.0}, std::pair{0.0, 0.0}}) {
    SCOPED_TRACE(watched);
    RoundWorld w;
    auto& k = w.app().constants;
    k.setMaxViews(10);
    k.setWatchCount(watched);
    GameScene& s = w.enter("goat1", 100);
    w.milkDry();
    // Read straight after the milking, without waiting for the prompt: the reset belongs to the
    // end of the round, not to the player's choice.
    EXPECT_EQ(k.getWatchedCount(), after);
    EXPECT_TRUE(k.getCanEarn());
    (void)s;
  }
}

TEST(RoundEnd, DecliningCreditsThePlainCoinsSavesAndSendsTheBalance) {
  RoundWorld w;
  const double start = w.app().user.coins();
  GameScene& s = endedRound(w);
  const double coins = s.model().coins();
  w.tap(centreOf(s, "declineButton"));
  const double balance = start + coins;
  EXPECT_EQ(w.app().user.coins(), balance);
  // The default of -1 makes a missing key fail instead of passing for a balance. The same amount
  // must be in memory, in the saved inventory and in the request to the server.
  EXPECT_EQ(w.savedInventory().value("USER_COINS", -1.0), balance);
  EXPECT_EQ(w.app().round.prevCoins, coins);
  EXPECT_TRUE(w.app().round.showDoubledScore);
  EXPECT_TRUE(logged(w, "User didn't double coins"));
  ASSERT_TRUE(w.waitForCommand("coins"));
  EXPECT_EQ(amountIn(w.bodiesWith("coins").back()), static_cast<long long>(balance));
  w.rt().advance(400);
  EXPECT_FALSE(w.roundBuilt()) << "the way out removes the round";
  EXPECT_EQ(w.rt().scenes().currentSceneName(), "LevelSelectScene");
  // The world's music is gone and the level select's plays, as the test driver hears it.
  w.rt().advance(600);
  const auto channels = w.drive({{"op", "audio"}})["channels"];
  EXPECT_EQ(channels.value("1", ""), "sounds/intro.caf") << channels.dump();
}

TEST(RoundEnd, DoublingCreditsTwiceTheCoinsOnlyAfterTheVideoHasClosed) {
  RoundWorld w;
  // Filling is switched on before the round is entered, so that a video can be loaded by the time
  // the prompt is up.
  w.drive({{"op", "ads.fill"}, {"on", true}});
  GameScene& s = endedRound(w);
  ASSERT_TRUE(videoLoaded(w));
  const double start = w.app().user.coins();
  const double coins = s.model().coins();
  w.tap(centreOf(s, "doubleButton"));
  ASSERT_TRUE(w.drive({{"op", "ads.state"}}).value("showing", false));
  EXPECT_TRUE(s.model().doublingRequested());
  EXPECT_FALSE(w.rt().audio().isActive(1)) << "the music stops for the video";
  // The video pays on closing, not on starting. With a draw of 7 the balance stands still for
  // these two seconds and rises by 14 after ads.close.
  w.rt().advance(2000);
  EXPECT_EQ(w.app().user.coins(), start) << "nothing is credited while the video plays";
  EXPECT_TRUE(w.roundBuilt());
  w.drive({{"op", "ads.close"}});
  w.rt().advance(50);
  EXPECT_EQ(w.app().user.coins(), start + 2 * coins);
  EXPECT_EQ(w.savedInventory().value("USER_COINS", -1.0), start + 2 * coins);
  EXPECT_EQ(w.app().round.prevCoins, 2 * coins);
  // The amount set aside is emptied once it has been paid.
  EXPECT_EQ(w.app().round.doubleBank, 0);
  EXPECT_TRUE(w.app().round.showDoubledScore);
  EXPECT_TRUE(logged(w, "User doubled coins"));
  // The watched-video report goes first, then the new balance.
  ASSERT_TRUE(w.waitForCommand("coins"));
  // Waiting for the coins request first means the video report sent before it should be recorded
  // too. Other commands are skipped, and only the last two entries are compared, so earlier
  // balance reports do not disturb the check.
  const auto all = w.server().requests();
  std::vector<std::string> cmds;
  for (const auto& r : all)
    if (r.body.find("cmd=video") != std::string::npos)
      cmds.push_back("video");
    else if (r.body.find("cmd=coins") != std::string::npos)
      cmds.push_back("coins");
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[cmds.size() - 2], "video");
  EXPECT_EQ(cmds.back(), "coins");
  EXPECT_EQ(amountIn(w.bodiesWith("coins").back()), static_cast<long long>(start + 2 * coins));
  w.rt().advance(400);
  EXPECT_FALSE(w.roundBuilt());
}

TEST(RoundEnd, NoVideoShowsTheErrorAndDecliningStillPays) {
  RoundWorld w;
  w.drive({{"op", "ads.fill"}, {"on", false}});
  GameScene& s = endedRound(w);
  const double start = w.app().user.coins();
  w.tap(centreOf(s, "doubleButton"));
  auto alert = w.rt().native().currentAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, w.app().getLingwickString("error"));
  EXPECT_EQ(alert->message, w.app().getLingwickString("video_error"));
  EXPECT_EQ(alert->buttons, std::vector<std::string>{w.app().getLingwickString("ok")});
  // Alert buttons count from 1, so this presses the single OK button.
  w.rt().native().pressAlertButton(1);
  w.rt().advance(50);
  // With no video to show, the request is withdrawn and the prompt stays, leaving both choices
  // open.
  EXPECT_FALSE(s.model().doublingRequested());
  EXPECT_TRUE(findNamed(s.view(), "gameOverViewCow")->isVisible);
  w.tap(centreOf(s, "declineButton"));
  EXPECT_EQ(w.app().user.coins(), start + s.model().coins());
}

TEST(RoundEnd, ASecondDoublingPressShowsTheErrorAndTheVideoPaysOnce) {
  RoundWorld w;
  w.drive({{"op", "ads.fill"}, {"on", true}});
  GameScene& s = endedRound(w);
  ASSERT_TRUE(videoLoaded(w));
  const double start = w.app().user.coins();
  const double coins = s.model().coins();
  // The offer is called directly instead of through taps, so the second request and the decline
  // both arrive while the video is still up.
  s.offer().requestDoubling();
  ASSERT_TRUE(s.model().doublingRequested());
  s.offer().requestDoubling();
  EXPECT_TRUE(w.rt().native().currentAlert().has_value());
  // Declining while the video is still up pays the plain coins; its later close pays nothing.
  s.offer().decline();
  EXPECT_EQ(w.app().user.coins(), start + coins);
  // The round was settled by declining, so the late close must add nothing. With a draw of 8 the
  // balance stays at 8 above the start, neither 16 nor 24.
  w.drive({{"op", "ads.close"}});
  w.rt().advance(500);
  EXPECT_EQ(w.app().user.coins(), start + coins);
  EXPECT_FALSE(w.roundBuilt());
}

TEST(RoundEnd, AVideoThatBreaksOffLeavesThePromptAndASecondPressShowsTheError) {
  RoundWorld w;
  w.drive({{"op", "ads.fill"}, {"on", true}});
  GameScene& s = endedRound(w);
  ASSERT_TRUE(videoLoaded(w));
  const double start = w.app().user.coins();
  w.tap(centreOf(s, "doubleButton"));
  ASSERT_TRUE(w.drive({{"op", "ads.state"}}).value("showing", false));
  ASSERT_TRUE(w.drive({{"op", "ads.fail"}}).value("ok", false));
  w.rt().advance(100);
  // The default here is true, so an answer without the field fails the check; where a video is
  // expected to be showing, the default is false for the same reason.
  EXPECT_FALSE(w.drive({{"op", "ads.state"}}).value("showing", true));
  EXPECT_EQ(w.app().user.coins(), start) << "a video that broke off rewards nothing";
  ASSERT_TRUE(findNamed(s.view(), "gameOverViewCow")->isVisible);

  // The player presses Double again, as a player would once the video has gone.
  w.tap(centreOf(s, "doubleButton"));
  const auto alert = w.drive({{"op", "alert"}})["alert"];
  ASSERT_TRUE(alert.is_object()) << "the second press shows the error";
  EXPECT_EQ(alert["title"], w.app().getLingwickString("error"));
  EXPECT_EQ(alert["message"], w.app().getLingwickString("video_error"));
  EXPECT_FALSE(w.drive({{"op", "ads.state"}}).value("showing", true)) << "and no second video";
  w.drive({{"op", "alert.press"}, {"index", 1}});
  w.tap(centreOf(s, "declineButton"));
  EXPECT_EQ(w.app().user.coins(), start + s.model().coins());
}

// ---- Pause menu ----

TEST(RoundPause, QuittingFromPauseLeavesTheAnimalFreeAndPaysNothing) {
  RoundWorld w;
  GameScene& s = w.enter("cow3", 100);
  // One pull makes this a round already under way, so leaving it free and unpaid is not just the
  // result of an untouched animal.
  w.pull(1);
  const double start = w.app().user.coins();
  w.tap({23, 30});
  ASSERT_TRUE(findNamed(s.view(), "pauseMenu")->isVisible);
  w.tap(centreOf(s, "homeButton"));
  EXPECT_TRUE(logged(w, "User quit game"));
  w.rt().advance(400);
  EXPECT_FALSE(w.roundBuilt());
  EXPECT_EQ(w.rt().scenes().currentSceneName(), "LevelSelectScene");
  EXPECT_FALSE(w.app().constants.isAnimalLockedById("cow3"));
  EXPECT_EQ(w.app().user.coins(), start);
  EXPECT_FALSE(w.app().round.showDoubledScore);
  // Animations elsewhere run again after a round left while paused.
  auto& probe = w.rt().stage().add<engine::RectShape>(10, 10);
  probe.tween(
      [] {
        engine::TweenProps p;
        p.alpha = 0;
        return p;
      }(),
      {.time = 100});
  w.rt().advance(200);
  EXPECT_EQ(probe.alpha, 0);
}

TEST(RoundPause, SwitchesToggleAndSaveTheSettingsEveryPress) {
  RoundWorld w;
  GameScene& s = w.enter("cow1", 100);
  auto& k = w.app().constants;
  ASSERT_TRUE(k.soundOn() && k.musicOn());
  w.rt().advance(300);
  EXPECT_NE(w.rt().audio().playing()[1], "") << "the world's music plays once the round has shown";
  EXPECT_EQ(w.rt().audio().playing()[1], "sounds/cows.wav");
  w.tap({23, 30});
  // Both points are taken once, while the On pictures show. Each switch is then pressed twice at
  // the same point, so its Off picture must answer there too.
  const engine::Point sound = centreOf(s, "graphics/toggleSoundsOn.png");
  const engine::Point music = centreOf(s, "graphics/toggleMusicOn.png");
  struct Press {
    engine::Point at;
    bool soundOn, musicOn;
    const char* action;
    bool click;  // on channel 3
  };
  // The rows build on each other, each starting from the state the last one left. The click
  // follows the sound setting after the press: switching sound off is silent, switching it on
  // clicks, and the music presses click because sound is on again.
  for (const Press& p : {Press{sound, false, true, "Toggle sound off", false},
                         Press{sound, true, true, "Toggle sound on", true},
                         Press{music, true, false, "Toggle music off", true},
                         Press{music, true, true, "Toggle music on", true}}) {
    SCOPED_TRACE(p.action);
    // Clears the click of the previous press, which would otherwise count for this one.
    w.rt().audio().stop(3);
    w.tap(p.at);
    EXPECT_EQ(w.rt().audio().playing()[3] == "sounds/click.wav", p.click);
    EXPECT_EQ(k.soundOn(), p.soundOn);
    EXPECT_EQ(k.musicOn(), p.musicOn);
    EXPECT_EQ(actions(w).back(), p.action);
    EXPECT_EQ(findNamed(s.view(), "graphics/toggleSoundsOn.png")->isVisible, p.soundOn);
    EXPECT_EQ(findNamed(s.view(), "graphics/toggleSoundsOff.png")->isVisible, !p.soundOn);
    EXPECT_EQ(findNamed(s.view(), "graphics/toggleMusicOn.png")->isVisible, p.musicOn);
    const nlohmann::json saved = w.saved("SETTINGS.box.json");
    // The default is the opposite of the expected value, so a setting missing from the saved box
    // fails in either direction.
    EXPECT_EQ(saved.value("SOUND_ON", !p.soundOn), p.soundOn) << saved.dump();
    EXPECT_EQ(saved.value("MUSIC_ON", !p.musicOn), p.musicOn) << saved.dump();
    EXPECT_EQ(w.rt().audio().isActive(1), p.musicOn);
  }
  EXPECT_EQ(w.rt().audio().playing()[1], "sounds/cows.wav");
  // A press that ends off the switch does nothing.
  w.down(5, sound);
  w.up(5, {sound.x + 100, sound.y});
  EXPECT_TRUE(k.soundOn());
}

}  // namespace
}  // namespace game_test
