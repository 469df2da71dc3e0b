// The launch sequence on a headless runtime: what a first and a second launch write and read,
// the language pick, the rewarded-video contract, push messages and the ad readiness probe.
#include "app/core/Start.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "app/core/App.h"
#include "engine/native/Native.h"
#include "engine/scene/Scene.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"
#include "engine/services/Push.h"
#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"
#include "support/Loopback.h"
#include "support/Runtime.h"

namespace app {
namespace {

using test::DeviceSetup;
using test::RecordingServer;
using test::TempDir;

class StartTest : public ::testing::Test {
 protected:
  void launchAt(std::tm when, DeviceSetup setup = {}) {
    app.reset();
    rt.reset();
    setup.settings["BASE_URL"] = server.baseUrl();
    if (!setup.settings.contains("PROBE_PORT")) setup.settings["PROBE_PORT"] = server.port();
    rt = test::makeRuntime(dir.path(), setup);
    rt->console().setEcho(false);
    rt->clock().setLocal(when);
    app = launch(*rt);
  }
  nlohmann::json file(const std::string& name) {
    std::ifstream in(rt->storage().pathFor(name, engine::BaseDir::Documents));
    return nlohmann::json::parse(in);
  }
  bool printed(const std::string& line) {
    for (const auto& l : rt->console().lines())
      if (l == line) return true;
    return false;
  }
  std::size_t videoCommands() {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.body.ends_with("&cmd=video")) ++n;
    return n;
  }
  // Makes a video ready, shows it and closes it, as a player would.
  void watchAVideo() {
    ASSERT_TRUE(test::pumpUntil(*rt, [&] {
      rt->advance(100);
      return rt->ads().isLoaded("rewardedVideo");
    }));
    ASSERT_TRUE(rt->ads().show("rewardedVideo"));
    rt->advance(100);
    rt->ads().closeShowing();
    rt->advance(100);
  }

  RecordingServer server;
  TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<App> app;
};

TEST_F(StartTest, FirstLaunchCreatesItsDocumentsAndFillsTheSharedRecord) {
  launchAt(test::localTime(2026, 2, 14, 15, 30));  // day 045, afternoon
  auto& g = app->launch;
  EXPECT_EQ(file("audioSettings.json"), (nlohmann::json{{"audioOn", true}, {"soundOn", true}}));
  EXPECT_EQ(file("streakInfo.json"),
            (nlohmann::json{{"streakLength", 1}, {"prevLoginDate", "045"}}));
  EXPECT_EQ(g.date, "045");
  EXPECT_EQ(file("WORLDS.json"), GameConstants::defaultWorlds());
  EXPECT_TRUE(std::filesystem::exists(
      rt->storage().pathFor("user_inventory.json", engine::BaseDir::Documents)));
  EXPECT_FALSE(g.isDebugging);
  EXPECT_FALSE(g.isSim);
  EXPECT_EQ(g.adAppKey, test::shippedSettings()["AD_APP_KEY_ANDROID"]);
  EXPECT_FALSE(app->video.onComplete);
  EXPECT_FALSE(app->video.adTimedOut);
  EXPECT_TRUE(g.initLoad);
  EXPECT_EQ(g.gameFont, "GillSans-Bold");
  EXPECT_EQ(g.gameFontSize, 25);
  EXPECT_FALSE(g.amActive);  // the AM/PM check already ran in the afternoon
  EXPECT_TRUE(g.pmActive);
  EXPECT_EQ(g.hour, "15");
  // The streak of 1 marks only the first world.
  EXPECT_EQ(app->constants.checkAnimalUnlocked("cows"), true);
  EXPECT_EQ(app->constants.checkAnimalUnlocked("goats"), false);

  ASSERT_EQ(rt->analytics().events().size(), 1u);
  EXPECT_EQ(rt->analytics().events()[0].category, "userAction");
  EXPECT_EQ(rt->analytics().events()[0].action, "On home scene");
  EXPECT_TRUE(rt->push().initialised());

  // The ping went out first, without a command, and its reply lands in the settings.
  server.cannedReplies({});
  ASSERT_TRUE(test::pumpUntil(*rt, [&] { return server.count() >= 1; }));
  EXPECT_TRUE(server.requests()[0].body.ends_with("&did=android+9&"));

  const auto globals = rt->globals();
  EXPECT_EQ(globals["gamefont"], "GillSans-Bold");
  EXPECT_EQ(globals["date"], "045");
  EXPECT_EQ(globals["onComplete"], false);
}

TEST_F(StartTest, StartUpEndsInTheLoadingScreen) {
  launchAt(test::localTime(2026, 2, 14, 9, 0));
  rt->step(1000.0 / 60);
  EXPECT_EQ(rt->scenes().currentSceneName(), "sceneLoading");
}

TEST_F(StartTest, SecondLaunchReadsItsDocumentsBackWithoutRewritingThem) {
  launchAt(test::localTime(2026, 2, 13, 10, 0));  // day 044
  {
    std::ofstream(rt->storage().pathFor("audioSettings.json", engine::BaseDir::Documents))
        << R"({"audioOn":false,"soundOn":true})";
  }
  launchAt(test::localTime(2026, 2, 13, 20, 0));  // same day: nothing changes
  EXPECT_EQ(app->launch.audioSettings["audioOn"], false);
  EXPECT_EQ(file("audioSettings.json")["audioOn"], false);
  EXPECT_EQ(file("streakInfo.json"),
            (nlohmann::json{{"streakLength", 1}, {"prevLoginDate", "044"}}));

  // The next day the streak grows, and is kept for the launch after.
  launchAt(test::localTime(2026, 2, 14, 8, 0));
  EXPECT_EQ(app->launch.streakInfo["streakLength"], 2);
  EXPECT_EQ(file("streakInfo.json"),
            (nlohmann::json{{"streakLength", 2}, {"prevLoginDate", "045"}}));
  EXPECT_EQ(app->constants.checkAnimalUnlocked("goats"), true);
  EXPECT_EQ(app->constants.checkAnimalUnlocked("pigs"), false);
  launchAt(test::localTime(2026, 2, 15, 8, 0));
  EXPECT_EQ(app->launch.streakInfo["streakLength"], 3);
  launchAt(test::localTime(2026, 2, 17, 8, 0));  // a day skipped
  EXPECT_EQ(app->launch.streakInfo["streakLength"], 1);
}

TEST_F(StartTest, LanguagePickFromTheDevicePreference) {
  const struct {
    const char* preference;
    const char* language;
    const char* playGame;
  } cases[] = {{"es-MX", "es", "Jugar"},
               {"en-GB", "en", "Play Game"},
               {"fr-FR", "en", "Play Game"},
               {"ar-SA", "ar", "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA8"}};
  for (const auto& c : cases) {
    launchAt(test::localTime(2026, 5, 1, 9, 0), {.language = c.preference});
    EXPECT_EQ(app->lingwick.getCurrentLanguageName(), c.language) << c.preference;
    EXPECT_EQ(app->launch.getLingwickString("Play Game", std::nullopt), c.playGame) << c.preference;
  }
  launchAt(test::localTime(2026, 5, 1, 9, 0), {.language = "fr-FR"});
  EXPECT_TRUE(printed("Lingwick: Language not found: FR-FR"));
  EXPECT_EQ(app->launch.getLingwickString("ok", 1), "OK");
  EXPECT_EQ(app->launch.getLingwickString("Play Game", 0), "play game");
  EXPECT_EQ(app->launch.getLingwickString("no_such_key", 7), "No Such Key");
}

TEST_F(StartTest, AClosedVideoReportsThenRunsTheLatestRewardOnce) {
  launchAt(test::localTime(2026, 5, 1, 9, 0));
  int first = 0, second = 0;
  app->video.onComplete = {[&] { ++first; }, app->life.owner()};
  app->video.onComplete = {[&] { ++second; }, app->life.owner()};  // replaces the first
  watchAVideo();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(app->video.onComplete);
  ASSERT_TRUE(test::pumpUntil(*rt, [&] { return videoCommands() == 1; }));

  // Nothing armed: the report still goes out and nothing is granted.
  watchAVideo();
  EXPECT_EQ(second, 1);
  ASSERT_TRUE(test::pumpUntil(*rt, [&] { return videoCommands() == 2; }));
}

TEST_F(StartTest, TheReportGoesOutBeforeTheReward) {
  launchAt(test::localTime(2026, 5, 1, 9, 0));
  // The ping answered, so nothing is in flight when the video closes.
  ASSERT_TRUE(
      test::pumpUntil(*rt, [&] { return server.count() >= 1 && rt->http().pending() == 0; }));
  int inFlightAtReward = -1;
  app->video.onComplete = {[&] {
                             // The report must already be on its way when the reward is
                             // handed over.
                             inFlightAtReward = rt->http().pending();
                             app->api.updatePlayerCoins({{"amount", 10005}});
                           },
                           app->life.owner()};
  watchAVideo();
  ASSERT_EQ(inFlightAtReward, 1);
  ASSERT_TRUE(test::pumpUntil(*rt, [&] { return server.count() >= 3; }));
  // Requests leave in order; the loopback server may accept them in either order, so compare
  // what was sent, not what arrived first.
  std::vector<std::string> tails;
  for (const auto& r : server.requests()) tails.push_back(r.body.substr(r.body.rfind("&did=")));
  EXPECT_NE(std::find(tails.begin(), tails.end(), "&did=android+9&cmd=video"), tails.end());
  EXPECT_NE(std::find(tails.begin(), tails.end(), "&did=android+9&cmd=coins&amount=10005"),
            tails.end());
}

TEST_F(StartTest, PushMessagesWithoutDataShowAnAlert) {
  launchAt(test::localTime(2026, 5, 1, 9, 0));
  rt->push().deliver("A prize was drawn", nlohmann::json{{"screen", "store"}});
  rt->advance(50);
  EXPECT_FALSE(rt->native().currentAlert().has_value());
  rt->push().deliver("Come back and milk!", std::nullopt);
  rt->advance(50);
  const auto alert = rt->native().currentAlert();
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "Pailpop!");
  EXPECT_EQ(alert->message, "Come back and milk!");
  EXPECT_EQ(alert->buttons, std::vector<std::string>{"OK"});
}

TEST_F(StartTest, AdReadinessNeedsTheProbeAndAReadyVideo) {
  launchAt(test::localTime(2026, 5, 1, 9, 0));
  ASSERT_TRUE(test::pumpUntil(*rt, [&] {
    rt->advance(100);
    return rt->ads().isLoaded("rewardedVideo");
  }));
  EXPECT_TRUE(app->checkAdIsLoaded());
  ASSERT_TRUE(rt->ads().show("rewardedVideo"));
  rt->ads().closeShowing();
  rt->ads().setFill(false);
  rt->advance(5000);
  EXPECT_FALSE(app->checkAdIsLoaded());

  // The probe host unreachable: false even with a video ready.
  launchAt(test::localTime(2026, 5, 1, 9, 0), {.settings = {{"PROBE_PORT", test::closedPort()}}});
  ASSERT_TRUE(test::pumpUntil(*rt, [&] {
    rt->advance(100);
    return rt->ads().isLoaded("rewardedVideo");
  }));
  EXPECT_FALSE(app->checkAdIsLoaded());
}

TEST_F(StartTest, IosDevicesAndTheSimulator) {
  launchAt(test::localTime(2026, 5, 1, 9, 0),
           {.platformName = "iPhone OS", .platformVersion = "12.1"});
  EXPECT_EQ(app->launch.adAppKey, test::shippedSettings()["AD_APP_KEY_IOS"]);
  EXPECT_FALSE(app->launch.isSim);
  launchAt(test::localTime(2026, 5, 1, 9, 0), {.simulator = true});
  EXPECT_TRUE(app->launch.isSim);
  EXPECT_EQ(app->utils.getPlatformCode(), 0);
}

// Scenes, timers and listeners of the runtime hold plain references into the context, so the
// runtime keeps it alive however early the caller drops its handle, and ends it only after its
// scenes are gone.
TEST_F(StartTest, TheRuntimeKeepsTheContextUntilItsScenesAreGone) {
  launchAt(test::localTime(2026, 5, 1, 9, 0), {.simulator = true});
  const std::weak_ptr<App> context = app;
  app.reset();
  ASSERT_FALSE(context.expired());

  // Frames after the handle is gone still reach the game: the menu reads the purse as it builds.
  ASSERT_TRUE(test::pumpUntil(*rt, [&] {
    rt->advance(100);
    return rt->scenes().currentSceneName() == "MainMenuScene";
  }));

  // A scene's last handler, run while the runtime shuts down, still finds the context.
  struct Probe : engine::Scene {
    const std::weak_ptr<App>& context;
    bool& aliveAtDestroy;
    Probe(const std::weak_ptr<App>& c, bool& a) : context(c), aliveAtDestroy(a) {}
    void destroy() override { aliveAtDestroy = !context.expired(); }
  };
  bool aliveAtDestroy = false;
  rt->scenes().define("probe", [&] { return std::make_unique<Probe>(context, aliveAtDestroy); });
  rt->scenes().showOverlay("probe");
  rt->advance(50);
  ASSERT_EQ(rt->scenes().overlayName(), "probe");
  rt.reset();
  EXPECT_TRUE(aliveAtDestroy);
  EXPECT_TRUE(context.expired()) << "the runtime ends the context with it";
}

TEST_F(StartTest, AStepThatThrowsLeavesWhatStartedRunningOnALiveContext) {
  rt = test::makeRuntime(dir.path(), {.settings = {{"BASE_URL", server.baseUrl()}}});
  rt->console().setEcho(false);
  EXPECT_THROW(launch(*rt, {.afterSteps = [](App&) { throw std::runtime_error("a step failed"); }}),
               std::runtime_error);
  // The loading screen, the timers and the ad listener set up before the failure run on.
  rt->advance(200);
  EXPECT_EQ(rt->scenes().currentSceneName(), "sceneLoading");
  watchAVideo();
  EXPECT_EQ(videoCommands(), 1u) << "the start-up ad listener still reaches the context";
  rt.reset();
}

TEST_F(StartTest, LogWritesOnlyWhileDebugging) {
  launchAt(test::localTime(2026, 5, 1, 9, 0));
  const auto before = rt->console().lines().size();
  app->log("quiet");
  EXPECT_EQ(rt->console().lines().size(), before);
  app->launch.isDebugging = true;
  app->log("loud");
  EXPECT_TRUE(printed("loud"));
}

}  // namespace
}  // namespace app
