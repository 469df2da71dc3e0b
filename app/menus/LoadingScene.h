#pragma once
// The loading screen: waits with a progress bar until a rewarded video is ready or the wait
// limit has passed. At launch it leads to the main menu; shown as an overlay (kAdWaitOverlay in
// app/menus/Loading.h) it answers its opener once and hides itself.
#include <string>

#include "engine/anim/Timers.h"
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"

namespace app {

struct App;

class LoadingScene : public engine::Scene {
 public:
  static constexpr double LOADING_STEP_MS = 100;
  static constexpr double LOADING_FILL_MS = 3000;
  static constexpr long long AD_WAIT_LIMIT_S = 10;

  explicit LoadingScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;

  double barPosition() const { return barPos_; }

 private:
  void startLoadingAnim();
  void loadAd();
  void restartAnim();
  bool checkAdLoaded() const;
  void finishLoading();
  void leaveLoading();
  void complete(bool ready);
  void stopTimer();

  App& app_;
  long long startTime_ = 0;
  double barPos_ = 0;
  double fullWidth_ = 320;
  engine::RectShape* fill_ = nullptr;
  engine::TimerId stepTimer_;
  bool finishing_ = false;
};

}  // namespace app
