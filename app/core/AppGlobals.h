#pragma once
// The process-wide record of run-time values every scene shares. Start-up fills the fields it
// owns; scenes read and write the rest directly. Nothing here is saved as a whole.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/util/Lifetime.h"

namespace engine {
class DisplayObject;
}

namespace app {

struct AppGlobals {
  // Start-up.
  bool isDebugging = false;  // Log prints only while true; never true in the product
  double prevCoins = 0;      // coins the last round credited, for the level select's count-up
  bool isSim = false;        // running in the desktop simulator: no waiting for an ad
  std::string adAppKey;
  // The reward to run once when the next rewarded video closes, while its owner (the scene that
  // asked for the video) lives; a later set replaces it.
  engine::OwnedCallback<> onComplete;
  bool adTimedOut = false;  // the loading screen gave up waiting for a video
  bool initLoad = true;     // the first loading screen has not finished yet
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

  // Between the round's end and the level select.
  bool showDoubledScore = false;
  double doubleBank = 0;  // twice the round's coins while the coin prompt is up

  // Photo feature (set once when its home scene first loads).
  double sceneTransitionTime = 250;
  std::string connectionPage, processPage, viewPage;
  int numFreeFrames = 10;
  int frameIdx = 1;  // chosen frame, 1-based; the prize store's first page
  bool canAddTouch = false;
  // The chooser's lock badges ("lock" and the frame number), owned by its view. Badges of a
  // freed chooser stay listed; their watch tells that they are gone.
  struct LockBadge {
    std::string id;
    engine::DisplayObject* badge = nullptr;
    engine::Owner watch;
  };
  std::vector<LockBadge> locks;
  double fullWidth = 0, fullHeight = 0, pixelWidth = 0, pixelHeight = 0;
  std::string hdSuffix;
  std::string appFont;
  int nRuns = 0;
  std::string appVersion;
  std::string photoFileName = "capture.jpg";
  std::string savedFileName = "saved.jpg";
  bool hasPhoto = false;  // a photo was accepted since "Take Picture" was last pressed
  double photoWidth = 0, photoHeight = 0;  // the accepted photo's size on screen
  // The last upload of the final scene, kept for the rest of the process.
  std::string imageUID;      // the photo server's id of the last stored upload
  bool hasUploaded = false;  // false when an attempt starts, true once one was stored
  bool justUploaded = false;

  // The record as the test driver's "globals" shows it (functions as whether they are set).
  nlohmann::json toJson() const;
};

}  // namespace app
