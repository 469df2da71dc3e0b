/*
 * Builds the App context, gives it to the runtime and then fills the launch state step by step
 * while connecting ads, push messages, analytics and the timed checks. The order matters: scenes
 * are registered before the loading scene is requested, the language tables load before a language
 * is chosen, and the date and streak are set before the streak check starts. Callbacks hold a
 * plain pointer to the context, which the runtime keeps alive.
 */
#include "app/core/Start.h"

#include <cstdio>

#include "app/core/App.h"
#include "app/core/Documents.h"
#include "app/core/SceneRegistry.h"
#include "app/photo/Feature.h"
#include "app/ui/SceneNames.h"
#include "engine/core/Runtime.h"
#include "engine/native/Native.h"
#include "engine/scene/Scene.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"
#include "engine/services/Push.h"
#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"

namespace app {
namespace {

// The run's state as the test driver's "globals" shows it, under the names it has always had
// (functions as whether they are set).
nlohmann::json driverGlobals(const App& app) {
  const auto& l = app.launch;
  const auto& v = app.video;
  const auto& r = app.round;
  const auto& p = app.photoSession;
  // Built afresh from the current values on each call. Locks appear as their count, and an hour
  // not yet set appears as the number 0, whereas a set one stays a string such as "07".
  return {
      {"isDebugging", l.isDebugging},
      {"prevCoins", r.prevCoins},
      {"isSim", l.isSim},
      {"adAppKey", l.adAppKey},
      {"onComplete", static_cast<bool>(v.onComplete)},
      {"adTimedOut", v.adTimedOut},
      {"initLoad", l.initLoad},
      {"getLingwickString", static_cast<bool>(l.getLingwickString)},
      {"gamefont", l.gameFont},
      {"gamefontsize", l.gameFontSize},
      {"audioSettings", l.audioSettings},
      {"streakInfo", l.streakInfo},
      {"date", l.date},
      {"AM_ACTIVE", l.amActive},
      {"PM_ACTIVE", l.pmActive},
      {"hour", l.hour.empty() ? nlohmann::json(0) : nlohmann::json(l.hour)},
      {"showDoubledScore", r.showDoubledScore},
      {"doubleBank", r.doubleBank},
      {"sceneTransitionTime", p.sceneTransitionTime},
      {"connectionPage", p.connectionPage},
      {"processPage", p.processPage},
      {"viewPage", p.viewPage},
      {"NUM_FREE_FRAMES", p.numFreeFrames},
      {"frameIdx", p.frameIdx},
      {"canAddTouch", p.canAddTouch},
      {"locks", p.locks.size()},
      {"full_width", p.fullWidth},
      {"full_height", p.fullHeight},
      {"pixel_width", p.pixelWidth},
      {"pixel_height", p.pixelHeight},
      {"HDSuffix", p.hdSuffix},
      {"appFont", p.appFont},
      {"nRuns", p.nRuns},
      {"appVersion", p.appVersion},
      {"photoFileName", p.photoFileName},
      {"savedFileName", p.savedFileName},
      {"hasPhoto", p.hasPhoto},
      {"photoWidth", p.photoWidth},
      {"photoHeight", p.photoHeight},
      {"imageUID", p.imageUID},
      {"hasUploaded", p.hasUploaded},
      {"justUploaded", p.justUploaded},
  };
}

}  // namespace

std::shared_ptr<App> launch(engine::Runtime& rt, const LaunchHooks& hooks) {
  // 1. The components; GameConstants sets up the frames box, worlds, click sound and settings.
  auto app = std::make_shared<App>(rt);
  // Owned by the runtime before anything can point into it, so that a step failing below
  // leaves the scenes, timers and listeners already set up pointing at a live context.
  rt.ownGameContext(app);
  auto& g = app->launch;
  // The callbacks capture this plain pointer, not the shared one: getLingwickString is stored
  // inside the App, so a shared handle there would make the context own itself and never be freed.
  auto* a = app.get();
  registerMenuScenes(*app);
  registerGameScenes(*app);
  registerPrizeScenes(*app);
  photo::registerScenes(*app);

  g.isDebugging = false;     // 2
  app->round.prevCoins = 0;  // 3
  app->api.pingServer();     // 4
  app->lingwick.initiate();  // 5
  // Must follow initiate, which loads the tables. For a language without a table the default
  // chosen there remains.
  app->lingwick.setCurrentLanguage(pickLanguage(rt.device().language));
  g.isSim = rt.device().isSimulator;  // 6
  // Any platform name other than "Android" takes the iOS key.
  g.adAppKey = app->setting(rt.device().profile.platformName == "Android" ? "AD_APP_KEY_ANDROID"
                                                                          : "AD_APP_KEY_IOS");  // 7
  app->video.onComplete = nullptr;                                                              // 8
  rt.ads().init(
      g.adAppKey, "rewardedVideo",
      [a](const engine::AdEvent& e) {
        // Other ad phases are ignored; the app is told only when a video closes.
        if (e.phase == engine::AdPhase::Closed) a->onAdClosed();
      },
      app->life.owner());
  // 9: checkAdIsLoaded is App::checkAdIsLoaded.
  app->video.adTimedOut = false;  // 10
  g.initLoad = true;
  g.getLingwickString = [a](const std::string& key, std::optional<int> mode) {  // 11
    return a->getLingwickString(key, mode);
  };
  g.gameFont = "GillSans-Bold";  // 12
  g.gameFontSize = 25;
  // A table that is missing, does not load or is not an object is replaced by settings with both
  // switches on, saved at once so that the next launch finds them.
  if (auto audio = rt.storage().loadTable("audioSettings.json", documents::audioSettings());
      audio && audio->is_object()) {  // 13
    g.audioSettings = std::move(*audio);
  } else {
    g.audioSettings = {{"audioOn", true}, {"soundOn", true}};
    rt.storage().saveTable("audioSettings.json", g.audioSettings);
  }
  rt.native().setStatusBarHidden(true);    // 14
  rt.scenes().gotoScene(scene::kLoading);  // 15

  g.amActive = true;  // 16
  g.pmActive = false;
  g.hour.clear();
  char day[16];  // 17
  // The field tm_yday counts from 0, hence the 1: 1 January gives "001" and 31 December of a leap
  // year "366". Zero padding keeps the width at three digits.
  std::snprintf(day, sizeof day, "%03d", rt.clock().localTime().tm_yday + 1);
  g.date = day;
  if (auto streak = rt.storage().loadTable("streakInfo.json", documents::streak());
      streak && streak->is_object()) {
    g.streakInfo = std::move(*streak);
  } else {
    // Without a usable record the streak starts at 1 with today as the last login, so g.date has
    // to be set before this.
    g.streakInfo = {{"streakLength", 1}, {"prevLoginDate", g.date}};
    rt.storage().saveTable("streakInfo.json", g.streakInfo);
  }
  // Started only now because the checks work on the streak, date and AM/PM values set above.
  app->constants.startCheckTimeForStreak();  // 18
  app->constants.startCheckTime();
  rt.analytics().init("Pailpop", app->setting("ANALYTICS_TRACKING_ID"));  // 19
  app->logEvent("On home scene");
  rt.push().init(
      app->setting("PUSH_APP_ID"), app->setting("PUSH_SENDER_NUMBER"),  // 20
      [a](const std::string& message, const std::optional<nlohmann::json>& data, bool active) {
        a->didReceiveRemoteNotification(message, data, active);
      },
      app->life.owner());

  // Runs before the globals provider is set; if the hook throws, the runtime still owns the
  // context.
  if (hooks.afterSteps) hooks.afterSteps(*app);
  // The provider reads the context when called, so the driver sees the values of that moment and
  // not those of launch.
  rt.setGlobalsProvider([a] { return driverGlobals(*a); });
  return app;
}

// The returned handle is dropped here; the runtime's own share keeps the context alive.
void start(engine::Runtime& rt) { launch(rt); }

}  // namespace app
