#include "app/menus/LoadingScene.h"

#include "app/core/App.h"
#include "app/menus/Loading.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/anim/Tweens.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"
#include "engine/services/Ads.h"
#include "engine/util/Clock.h"

namespace app {
namespace {

engine::TweenProps toX(double x) {
  engine::TweenProps p;
  p.x = x;
  return p;
}

}  // namespace

void LoadingScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  const auto& area = rt.content();
  fullWidth_ = area.width;
  const double h = area.height;
  startTime_ = rt.clock().epochSeconds();

  addImage(app_, view, "bg/bg1/sky.png", fullWidth_, h, 0, 0, engine::RefPoint::TopLeft);
  // The fill's right edge is the bar position, so it hangs from its top-right corner.
  fill_ =
      &view.add<engine::RectShape>(fullWidth_, h, engine::ShapeStyle{.fill = {255, 255, 255, 255}});
  fill_->name = "loadingFill";
  fill_->setReferencePoint(engine::RefPoint::TopRight);
  fill_->x = fullWidth_;
  fill_->y = 0;
  addImage(app_, view, "graphics/loadGauge.png", fullWidth_, h, 0, 0, engine::RefPoint::TopLeft);
  auto& label = addFitText(app_, view, trOr(app_, "Loading...", "Loading..."), "", 30,
                           {0, 0, 0, 255}, fullWidth_ - 20, 60);
  label.name = "loadingLabel";
  label.x = fullWidth_ / 2;
  label.y = h - 100 * (h / 480);

  startLoadingAnim();
}

void LoadingScene::stopTimer() {
  cancel(stepTimer_);
  stepTimer_ = {};
}

void LoadingScene::startLoadingAnim() {
  barPos_ = 0;
  if (fill_) fill_->x = barPos_;
  stopTimer();
  stepTimer_ = every(LOADING_STEP_MS, [this](int) { loadAd(); });
}

bool LoadingScene::checkAdLoaded() const {
  if (app_.launch.isSim) return true;
  return app_.rt.ads().isLoaded("rewardedVideo");
}

void LoadingScene::loadAd() {
  if (finishing_) return;
  auto& rt = app_.rt;
  if (rt.clock().epochSeconds() - startTime_ > AD_WAIT_LIMIT_S) {
    app_.video.adTimedOut = true;
    // The opener may remove the scene below this overlay; nothing of this object is touched
    // after it has been answered.
    finishLoading();
    complete(false);
    return;
  }
  if (!checkAdLoaded() || app_.launch.isSim) {
    // A full bar waits for its last fill to finish, which restarts it.
    if (barPos_ >= fullWidth_) return;
    barPos_ = std::min(fullWidth_, barPos_ + fullWidth_ * LOADING_STEP_MS / LOADING_FILL_MS);
    // Each step's fill ends as the next step starts, so fills follow one another and none is
    // cut short.
    fill_->tween(toX(barPos_),
                 {.time = LOADING_STEP_MS, .onComplete = [this](engine::DisplayObject&) {
                    if (!finishing_ && barPos_ >= fullWidth_) restartAnim();
                  }});
    return;
  }
  finishLoading();
  complete(true);
}

void LoadingScene::restartAnim() {
  if (app_.launch.isSim) {
    finishLoading();
    return;
  }
  startLoadingAnim();
}

void LoadingScene::complete(bool ready) { answer(AdWaitResult{.ready = ready}); }

void LoadingScene::finishLoading() {
  if (finishing_) return;
  finishing_ = true;
  stopTimer();
  fill_->cancelTweens();
  barPos_ = fullWidth_;
  fill_->tween(toX(fullWidth_), {.time = LOADING_STEP_MS,
                                 .onComplete = [this](engine::DisplayObject&) { leaveLoading(); }});
}

void LoadingScene::leaveLoading() {
  auto& rt = app_.rt;
  if (app_.launch.initLoad) {
    app_.launch.initLoad = false;
    rt.scenes().gotoScene(scene::kMainMenu);
    rt.scenes().removeScene(scene::kLoading);
  } else {
    rt.scenes().hideOverlay();
  }
}

}  // namespace app
