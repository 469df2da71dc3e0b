/*
 * Builds a coin screen whose panel has two states, a play button with its caption or a reward
 * group, and switches between them with showReward. A press runs watchVideo, which checks for a
 * loaded ad and the earning limit, registers the completion handler and shows the ad.
 * onVideoWatched then counts the view, credits the wallet and shows the reward, whose "ok" button
 * runs watchVideo again. create fills the widget pointers that the other methods use without a
 * null check, so it has to run first.
 */
#include "app/prizes/EarnCoinsScene.h"

#include <algorithm>

#include "app/core/App.h"
#include "app/menus/Loading.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/services/Ads.h"

namespace app {
namespace {

constexpr const char* kEarnMusic = "sounds/intro.wav";

}  // namespace

void EarnCoinsScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const auto& font = app_.launch.gameFont;

  addImage(app_, view, "graphics/marketStuff/bg.png", w, h, 0, 0, engine::RefPoint::TopLeft);
  addBackButton(app_, view);
  auto& plate = addImage(app_, view, "Buttons/RoundRectButtonVariant.png", 160, 70, w / 2, 35);
  auto& title = addFitText(app_, view, tr(app_, "Earn Coins"), font, 24, {0, 0, 0, 255}, 140, 56);
  title.name = "title";
  title.x = plate.x;
  title.y = plate.y;

  // 130 below the top on a 480-unit screen; a taller one centres the panel in the room below
  // the title rather than leave that room empty under it.
  const double panelW = w - 20, panelH = 350, panelTop = 130 + std::max(0.0, h - 480) / 2;
  // On a 320 by 480 screen the panel is 300 wide with its top at 130, its centre at (160, 305) and
  // its bottom at 480. At a height of 568 the top moves to 174 and 44 stay free below.
  const double panelCx = w / 2, panelCy = panelTop + panelH / 2;
  addImage(app_, view, "graphics/marketStuff/marketTableBG.png", panelW, panelH, panelCx, panelCy);

  play_ = &addImageButton(app_, view,
                          {.id = "btnPlay",
                           .file = "graphics/playVideos.png",
                           .pressedFile = "graphics/playVideos_over.png",
                           .width = 160,
                           .height = 160,
                           .x = panelCx,
                           .y = panelCy,
                           .onRelease = [this](const engine::ButtonEvent&) { watchVideo(); }});
  // The caption starts 90 below the panel's centre, 10 under the 160-high button. The panel ends
  // 175 below its centre, so the text may be 175 - 90 - 4 = 81 high.
  caption_ = &addFitText(app_, view, tr(app_, "Watch Videos"), font, 24, {0, 0, 0, 255},
                         panelW - 20, panelTop + panelH - (panelCy + 90) - 4);
  caption_->setReferencePoint(engine::RefPoint::TopCenter);
  caption_->x = panelCx;
  caption_->y = panelCy + 80 + 10;

  auto& reward = view.add<engine::Group>();
  reward.name = "rewardGroup";
  rewardGroup_ = &reward;
  coin_ = &addImage(app_, reward, "graphics/marketStuff/coins.png", 60, 42, panelCx, panelTop + 30,
                    engine::RefPoint::TopLeft);
  amount_ = &addText(app_, reward, coinsText(app_, app_.constants.getEarnPerView()), font, 32,
                     {0, 0, 0, 255});
  amount_->setReferencePoint(engine::RefPoint::CenterLeft);
  // The coin is placed by its top left corner and is 42 high, so 21 down is its middle, where the
  // amount's left-centre point goes. Both x positions get their final values in onVideoWatched.
  amount_->y = coin_->y + 21;
  // Between the amount and the buttons, in as many lines as the language takes.
  message_ = &reward.add<engine::Text>(
      rt.assets(), engine::TextOptions{.text = "",
                                       .font = font,
                                       .size = 22,
                                       .color = {0, 0, 0, 255},
                                       .width = panelW - 60,
                                       .align = engine::TextAlign::Center,
                                       .fit = {.width = panelW - 60, .height = 150}});
  message_->name = "rewardMessage";
  message_->x = panelCx;
  message_->y = panelCy;
  auto& ok = addButton(app_, reward,
                       {.id = "yes",
                        .defaultFile = "graphics/Sure_yes.png",
                        .overFile = "graphics/Sure_yesPushed.png",
                        .width = 140,
                        .height = 60,
                        .label = tr(app_, "ok"),
                        .font = font,
                        .fontSize = app_.launch.gameFontSize,
                        // watchVideo starts with the readiness check and its error alert, so
                        // the blocking probe runs once per press.
                        .onRelease = [this](const engine::ButtonEvent&) { watchVideo(); }});
  // At a width of 320 this button spans 162 to 302 and the other one 18 to 158, so 4 units part
  // them.
  ok.setReferencePoint(engine::RefPoint::BottomRight);
  ok.x = panelCx + panelW / 2 - 8;
  ok.y = panelTop + panelH - 3;
  auto& no = addButton(app_, reward,
                       {.id = "no",
                        .defaultFile = "graphics/Sure_no.png",
                        .overFile = "graphics/Sure_noPushed.png",
                        .width = 140,
                        .height = 60,
                        .label = tr(app_, "No Thanks"),
                        .font = font,
                        .fontSize = 20,
                        .onRelease = [this](const engine::ButtonEvent&) {
                          // watchVideo stopped the music before the ad, so declining another one
                          // has to start it again.
                          startMusic(app_, kEarnMusic);
                          showReward(false);
                        }});
  no.setReferencePoint(engine::RefPoint::BottomLeft);
  no.x = panelCx - panelW / 2 + 8;
  no.y = panelTop + panelH - 3;
  showReward(false);

  // The flag is tested first, so the loading check runs only after an earlier wait timed out.
  if (app_.video.adTimedOut && !app_.checkAdIsLoaded())
    rt.scenes().showOverlay(
        kAdWaitOverlay, AdWaitParams{}, {.isModal = true},
        [this](const AdWaitResult& r) { onAdReady(r.ready); }, owner());
}

void EarnCoinsScene::showReward(bool on) {
  rewardGroup_->isVisible = on;
  play_->isVisible = !on;
  caption_->isVisible = !on;
}

void EarnCoinsScene::onAdReady(bool ready) {
  if (ready) {
    app_.video.adTimedOut = false;
    return;
  }
  alertKeys(app_, "error", "video_error");
  // Removing the scene makes the next entry run create again. adTimedOut is left set here, so that
  // create can open the wait anew if no ad has loaded.
  auto& scenes = app_.rt.scenes();
  scenes.gotoScene(scene::kMainMenu, {.effect = engine::TransitionEffect::Fade, .time = 200});
  scenes.removeScene(scene::kEarnCoins);
}

void EarnCoinsScene::watchVideo() {
  auto& rt = app_.rt;
  if (!app_.checkAdIsLoaded()) {
    alertKeys(app_, "error", "video_error");
    return;
  }
  if (!app_.constants.getCanEarn()) {
    logAction(app_, "User watched max ads");
    alertKeys(app_, "cant_earn_title", "cant_earn_msg");
    return;
  }
  // Both checks above return before this point, so a refused press leaves the sound as it was. The
  // handler is set before show, so the ad cannot finish without it.
  rt.audio().stop(1);
  app_.video.onComplete = {[this] { onVideoWatched(); }, owner()};
  rt.ads().show("rewardedVideo");
}

void EarnCoinsScene::onVideoWatched() {
  auto& c = app_.constants;
  logAction(app_, "User watched ad for coins");
  c.increaseWatchCount();
  const double perView = c.getEarnPerView();
  app_.wallet.credit(perView);
  app_.walletSync.flush();

  message_->setText(trCount(app_, "video_earned_message", perView));
  // The icon and the amount move together, the pair centred on the screen.
  const double w = app_.rt.content().width;
  const double gap = 10;
  // Both x values are left edges. With an amount 100 wide on a 320 screen the pair is 60 + 10 +
  // 100 = 170, the coin starts at 75 and the amount at 145, ending at 245, 75 from the right.
  const double pair = coin_->width() + gap + amount_->width();
  coin_->x = w / 2 - pair / 2;
  amount_->x = coin_->x + coin_->width() + gap;
  showReward(true);
}

}  // namespace app
