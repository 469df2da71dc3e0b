#pragma once
// The hub: four bands (play, photo frames, earn coins, store), the sound and music switches,
// the balance, the profile and help buttons, and the first-launch help. Built on every entry
// and discarded when left.
#include "app/ui/SceneNames.h"
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

class MainMenuScene : public engine::Scene {
 public:
  explicit MainMenuScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;
  void hide(engine::ScenePhase phase) override;

 private:
  // `tagBottom`: where the help tag in the top-right corner ends.
  void buildBands(engine::Group& view, double tagBottom);
  void buildBottomRow(engine::Group& view);
  void onBand(int band, engine::Point at);
  void onSwitch(const std::string& id);
  void showSwitches();
  void leaveTo(const std::string& scene);
  void showBandPressed(int band, bool held);

  struct BandLook {
    engine::Image* shade = nullptr;
    engine::Image* picture = nullptr;
    engine::Image* pressed = nullptr;
  };

  App& app_;
  BandLook pressed_[4];
  engine::Button* soundOn_ = nullptr;
  engine::Button* soundOff_ = nullptr;
  engine::Button* musicOn_ = nullptr;
  engine::Button* musicOff_ = nullptr;
  bool leaving_ = false;
};

// The help picture with a close button. Opened through kHelp it answers when closed, which is
// how the first launch chains help and registration.
struct HelpParams {};
struct HelpClosed {};
inline constexpr engine::OverlayContract<HelpParams, HelpClosed> kHelp{scene::kHelpOverlay};

class HelpOverlayScene : public engine::Scene {
 public:
  explicit HelpOverlayScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;

 private:
  void buildTexts(engine::Group& view);
  App& app_;
};

// Starts the milk-splash particle effect at a content point, on the stage itself so it plays
// on above the next screen while the menu fades out.
void showMilkSplash(App& app, double x, double y);

}  // namespace app
