/*
 * Ties the game's components to one runtime and handles the events that touch several of them,
 * such as a closed ad, which is reported to the server before its reward runs. Settings are read
 * from the runtime on each call, with a fallback for values that are missing or unusable.
 */
#include "app/core/App.h"

#include <chrono>

#include "engine/core/Runtime.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"
#include "engine/util/Console.h"

namespace app {

// Members are built in declaration order, and rt has to come first: constants already reads
// settings through this half-built object, and wallet takes the finished user and constants.
App::App(engine::Runtime& runtime)
    : rt(runtime),
      lingwick(runtime.storage().dirs().resources, runtime.console()),
      constants(*this),
      user(runtime.storage()),
      wallet(runtime.storage(), user, constants),
      utils(*this),
      api(*this),
      walletSync(*this) {
  // Whatever the server is owed goes at the first sign that it can be reached.
  api.setContactListener([this] { walletSync.flush(); }, life.owner());
}

MarketItemsTemplate& App::market() {
  if (!market_)
    market_ = std::make_unique<MarketItemsTemplate>(
        rt.storage(), [this](const std::string& key) { return getLingwickString(key); });
  return *market_;
}

void App::log(const std::string& text) {
  if (launch.isDebugging) rt.console().print(text);
}

std::string App::setting(const std::string& key) const {
  const auto& s = rt.settings();
  if (!s.is_object() || !s.contains(key)) return {};
  return textFrom(s[key]).value_or("");
}

std::string App::probeHost() const { return setting("PROBE_HOST"); }

int App::probePort() const {
  const auto& s = rt.settings();
  // Numeric text such as "8080" is accepted too; 0, 70000 or a word falls through to 80.
  if (s.is_object() && s.contains("PROBE_PORT"))
    if (auto n = numberFrom(s["PROBE_PORT"]); n && *n >= 1 && *n <= 65535)
      return static_cast<int>(*n);
  return 80;
}

bool App::checkAdIsLoaded() {
  if (!engine::tcpProbe(probeHost(), probePort(), std::chrono::milliseconds(PROBE_TIMEOUT_MS)))
    return false;
  return rt.ads().isLoaded("rewardedVideo");
}

void App::didReceiveRemoteNotification(const std::string& message,
                                       const std::optional<nlohmann::json>& additionalData, bool) {
  if (additionalData) return;
  rt.native().showAlert({.title = "Pailpop!", .message = message, .buttons = {"OK"}});
}

void App::onAdClosed() {
  api.watchedVideo([](const std::optional<nlohmann::json>&) {}, life.owner());
  if (!video.onComplete) return;
  // Cleared before it runs, so a reward that arms a new one keeps it.
  auto reward = std::move(video.onComplete);
  // A moved-from function has no defined content, so it is emptied explicitly; otherwise the next
  // closed ad could find a reward still armed.
  video.onComplete = nullptr;
  reward();
}

std::string App::getLingwickString(const std::string& key, std::optional<int> caseMode) {
  return applyCaseMode(lingwick.getString(key).value_or(""), caseMode);
}

void App::logEvent(const std::string& action) { rt.analytics().logEvent("userAction", action); }

}  // namespace app
