#pragma once
// Earning coins by rewarded video: each video watched to its close credits the coins per view,
// up to the video limit. Built on first entry and kept; removed only when the loading overlay
// gives up waiting for a video.
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

class EarnCoinsScene : public engine::Scene {
 public:
  explicit EarnCoinsScene(App& app) : app_(app) {}
  void create(engine::Group& view, const engine::SceneParams& params) override;
  // The loading overlay's verdict: true when a video became ready, false when it gave up.
  void onAdReady(bool ready);

  void watchVideo();
  bool rewardShown() const { return rewardGroup_ && rewardGroup_->isVisible; }

 private:
  void onVideoWatched();
  void showReward(bool on);

  App& app_;
  engine::Group* rewardGroup_ = nullptr;
  engine::Button* play_ = nullptr;
  engine::Text* caption_ = nullptr;
  engine::Image* coin_ = nullptr;
  engine::Text* amount_ = nullptr;
  engine::Text* message_ = nullptr;
};

}  // namespace app
