#pragma once
// The photo feature's single instance: its two status-message instances and the context that
// its home scene loads the first time it is built in a process. Owned by the App; every scene
// of the feature reaches it through feature(app).
#include "app/photo/Names.h"
#include "app/photo/StatusMessage.h"
#include "app/photo/Utils.h"

namespace app {
struct App;
}

namespace app::photo {

// The feature's own version, written to its settings box on every first load.
inline constexpr const char* kAppVersion = "3.0";
inline constexpr const char* kSettingsBox = "settings";
inline constexpr const char* kAppFontWanted = "AmericanTypewriter-Bold";
inline constexpr const char* kBoldSystemFont = "Helvetica-Bold";

struct Feature {
  explicit Feature(App& app);
  Feature(const Feature&) = delete;
  Feature& operator=(const Feature&) = delete;

  App& app;
  StatusMessage status;  // "Processing..." of the home and camera scenes
  StatusMessage toast;   // "Uploaded" of the final scene, in appFont

  // Sets up the feature's context on its first call in the process; later calls do nothing.
  void loadContext();
  bool contextLoaded() const { return contextLoaded_; }

 private:
  bool contextLoaded_ = false;
};

// The App's instance, made on first use.
Feature& feature(App& app);

// Registers every scene of the feature with the runtime's director.
void registerScenes(App& app);

}  // namespace app::photo
