#pragma once
// What start-up sets for the whole run: the debugging and simulator flags, the ad key, the text
// and font of the game, the sound switches and the day's streak and half of the day. Filled by
// app::launch; the scenes read it, the streak and AM/PM checks of GameConstants keep it current.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace app {

struct LaunchState {
  bool isDebugging = false;  // Log prints only while true; never true in the product
  bool isSim = false;        // running in the desktop simulator: no waiting for an ad
  std::string adAppKey;
  bool initLoad = true;  // the first loading screen has not finished yet
  // Localised text of a key; case mode 0 lower-cases, 1 upper-cases, anything else keeps it.
  std::function<std::string(const std::string& key, std::optional<int> caseMode)> getLingwickString;
  std::string gameFont = "GillSans-Bold";
  double gameFontSize = 25;
  nlohmann::json audioSettings = nlohmann::json::object();  // "audioSettings.json"
  nlohmann::json streakInfo = nlohmann::json::object();     // "streakInfo.json"
  std::string date;                                         // launch day of the year, "001".."366"
  bool amActive = true;
  bool pmActive = false;
  std::string hour;  // empty (shown as 0) until the AM/PM check stores "00".."23"
};

}  // namespace app
