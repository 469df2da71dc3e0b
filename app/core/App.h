#pragma once
// The game's context: the runtime and the single instances of the game's components, created
// once by app::start and handed to every scene through its factory. Members are built in the
// order start-up loads them.
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/core/GameConstants.h"
#include "app/core/Launch.h"
#include "app/core/Lingwick.h"
#include "app/core/Market.h"
#include "app/core/RewardedVideo.h"
#include "app/core/UserClass.h"
#include "app/core/Wallet.h"
#include "app/game/RoundResult.h"
#include "app/photo/Session.h"
#include "app/server/Api.h"
#include "app/server/Utils.h"
#include "app/server/WalletSync.h"

namespace engine {
class Runtime;
}

namespace app {

namespace photo {
struct Feature;
}

struct App {
  explicit App(engine::Runtime& runtime);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  engine::Runtime& rt;
  // State kept by each feature for the run; the scenes of that feature (and the few that show
  // what it left, as the level select shows the round's coins) read it.
  LaunchState launch;
  RewardedVideo video;
  RoundResult round;
  photo::Session photoSession;
  Lingwick lingwick;
  GameConstants constants;
  UserClass user;
  // The one owner of the balance: every credit and purchase goes through it.
  Wallet wallet;
  Utils utils;
  Api api;
  WalletSync walletSync;
  // The photo feature's context and status messages, made when the feature is first opened.
  std::shared_ptr<photo::Feature> photo;
  // The context's own owner token: the listeners it registers for the whole run (ads, push)
  // and its own server calls end with it.
  engine::LifeToken life;

  // The catalogue, loaded on first use (after the language pick, since it stores localised names).
  MarketItemsTemplate& market();

  // Writes to the console only while launch.isDebugging.
  void log(const std::string& text);
  // Connectivity probe (blocking TCP connect to the probe setting), then whether a rewarded
  // video is ready. False without asking the ad service when the probe fails.
  bool checkAdIsLoaded();
  // Push callback: an alert "Pailpop!" with the message when no additional data came.
  void didReceiveRemoteNotification(const std::string& message,
                                    const std::optional<nlohmann::json>& additionalData,
                                    bool isActive);
  // The start-up ad listener's reaction to a closed video: report "video", then run and clear
  // onComplete.
  void onAdClosed();
  // Localised text of a key (launch.getLingwickString without the function object).
  std::string getLingwickString(const std::string& key, std::optional<int> caseMode = std::nullopt);
  // An analytics event of the game's one category "userAction".
  void logEvent(const std::string& action);

  // Deployment setting as text (empty when absent).
  std::string setting(const std::string& key) const;
  // Probe host and port: "PROBE_HOST" and "PROBE_PORT" (80 when absent).
  std::string probeHost() const;
  int probePort() const;
  static constexpr int PROBE_TIMEOUT_MS = 2000;

 private:
  std::unique_ptr<MarketItemsTemplate> market_;
};

}  // namespace app
