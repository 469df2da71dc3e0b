/*
 * Puts up the coin offer when a round ends and pays it out by one of two routes. build makes the
 * overlay and keeps pointers into it, so it has to run before show, which draws the coins and
 * banks twice their amount in app_.round.doubleBank. The decline button pays half the bank; a
 * completed video, arriving through app_.video.onComplete, pays the whole. Both routes test
 * round_.paidOut() first and go through payOut, which sets it, so whichever comes second does
 * nothing.
 */
#include "app/game/CoinOffer.h"

#include <algorithm>

#include "app/core/App.h"
#include "app/game/RoundModel.h"
#include "app/ui/Ui.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/services/Ads.h"
#include "engine/util/Clock.h"
#include "engine/util/Random.h"

namespace app {

using engine::Button;
using engine::ButtonEvent;
using engine::ButtonOptions;
using engine::Image;
using engine::ImageOptions;
using engine::RefPoint;
using engine::Text;
using engine::TextOptions;
using engine::TouchPhase;

CoinOffer::CoinOffer(App& app, RoundModel& round, std::function<void()> leave)
    : app_(app), round_(round), leave_(std::move(leave)) {}

// Positions stretch with the screen through sx and sy, but the round button and the coin picture
// keep fixed sizes, so the room for the texts beside them is worked out from the button's edges.
void CoinOffer::build(engine::Group& view, const RoundLayout& layout) {
  auto& rt = app_.rt;
  const double width = layout.width, height = layout.height, sx = layout.sx(), sy = layout.sy();
  const std::string& font = app_.launch.gameFont;
  const engine::Color black{0, 0, 0, 255};
  overlay_ = &view.add<engine::Group>();
  overlay_->name = "gameOverViewCow";
  Image& head = overlay_->add<Image>(
      rt.assets(),
      ImageOptions{.path = "graphics/headPrompt.png", .width = width, .height = height});
  head.setReferencePoint(RefPoint::TopLeft);
  head.x = 0;
  head.y = 0;
  Image& coins = overlay_->add<Image>(
      rt.assets(),
      ImageOptions{.path = "graphics/marketStuff/coins.png", .width = 75, .height = 45});
  coins.x = width / 2;
  coins.y = 170 * sy;
  Text& earned = overlay_->add<Text>(rt.assets(),
                                     TextOptions{.text = tr(app_, "You have earned"),
                                                 .font = font,
                                                 .size = 27,
                                                 .color = black,
                                                 .fit = {.width = width - 70, .height = 60 * sy}});
  earned.x = width / 2 + 25;
  earned.y = 140 * sy;
  amountText_ = &overlay_->add<Text>(
      rt.assets(), TextOptions{.text = "0", .font = font, .size = 30, .color = black});
  amountText_->name = "coinAmount";
  amountText_->x = coins.x + 75;
  amountText_->y = 170 * sy;
  Text& msg = overlay_->add<Text>(rt.assets(), TextOptions{.text = tr(app_, "double_msg"),
                                                           .font = font,
                                                           .size = 22,
                                                           .color = black,
                                                           .width = earned.width(),
                                                           .align = engine::TextAlign::Center});
  msg.name = "doubleMsg";
  msg.setReferencePoint(RefPoint::TopCenter);
  msg.x = earned.x;
  // The amount is placed by its centre, so half its height reaches its lower edge and 10 more
  // leaves a gap.
  msg.y = amountText_->y + amountText_->height() / 2 + 10;

  // Half of the 150-wide button is 75, so its right side touches the screen's edge. The 75 in the
  // sums below is that same half, and the 4 is a gap.
  const double doubleX = width - 75, doubleY = 354 * sy;
  // The message ends above the doubling button, however many lines a language needs.
  msg.setFit({.width = earned.width(), .height = std::max(20.0, doubleY - 75 - 4 - msg.y)});
  coinGlow_ = &overlay_->add<engine::Emitter>(rt.assets(), "coinGlow.json");
  coinGlow_->name = "coinGlow";
  coinGlow_->x = doubleX;
  coinGlow_->y = doubleY;
  Button& dbl = overlay_->add<Button>(
      rt, ButtonOptions{.id = "double",
                        .defaultFile = "graphics/yellowbtn.png",
                        .overFile = "graphics/yellowbtn_over.png",
                        .width = 150,
                        .height = 150,
                        .label = tr(app_, "Double Coins"),
                        .font = font,
                        .fontSize = 20,
                        .labelColor = {255, 255, 255, 255},
                        // Within the square the round button's face holds.
                        .labelFit = {.width = 100, .height = 80},
                        .onRelease = [this](const ButtonEvent&) { requestDoubling(); }});
  dbl.name = "doubleButton";
  dbl.x = doubleX;
  dbl.y = doubleY;
  // The decline text's area ends short of the doubling button's face.
  const double noX = 57 + 75 * sx;
  // The button is centred on noX, so it may be twice as wide as the distance from noX to the gap
  // before the doubling button. With width 320 and sx 1, noX is 132 and doubleX 245: 2 * (245 - 75
  // - 4 - 132) = 68, which wins over 140.
  const double noW = std::min(140 * sx, 2 * (doubleX - 75 - 4 - noX));
  Button& no = overlay_->add<Button>(rt, ButtonOptions{.id = "decline",
                                                       .defaultFile = "graphics/invisiblebtn.png",
                                                       .overFile = "graphics/invisiblebtn.png",
                                                       .width = noW,
                                                       .height = 30 * sy,
                                                       .label = tr(app_, "No thanks"),
                                                       .font = font,
                                                       .fontSize = app_.launch.gameFontSize - 10,
                                                       .labelColor = {255, 255, 255, 255},
                                                       .onEvent = [this](const ButtonEvent& e) {
                                                         // Any end of a touch that began on it
                                                         // declines, wherever it ends.
                                                         if (e.touch.phase == TouchPhase::Ended)
                                                           decline();
                                                         return true;
                                                       }});
  no.name = "declineButton";
  no.x = noX;
  no.y = doubleY - 15;
  overlay_->isVisible = false;
}

void CoinOffer::show() {
  auto& rt = app_.rt;
  overlay_->isVisible = true;
  // The spill moved itself to the front when it started, so the offer has to be raised past it.
  overlay_->toFront();
  coinGlow_->start();
  // This reseeds the runtime's shared random source, so later draws from it elsewhere follow from
  // this seed too.
  rt.random().seed(static_cast<std::uint64_t>(rt.clock().epochSeconds()));
  // A missing multiplier counts as 1 and leaves the drawn number as it is.
  const double coins = round_.drawCoins(app_.constants.getPlayMin(), app_.constants.getPlayMax(),
                                        app_.constants.getMultiplier().value_or(1), rt.random());
  // One field serves both routes: a draw of 15 with multiplier 2 gives 30 coins and a bank of 60,
  // so declining pays 30 and the video 60.
  app_.round.doubleBank = coins * 2;
  amountText_->setText(commaValue(coins));
}

// Any press that ends without a video reaches the alert at the bottom, including one made after
// doubling was already requested.
void CoinOffer::requestDoubling() {
  auto& rt = app_.rt;
  if (round_.canRequestDoubling() && app_.checkAdIsLoaded()) {
    // Channel 1 is where GameScene::playMusic loops the round's music.
    rt.audio().stop(1);
    // The reward may arrive after the round was left (declined meanwhile): then it does nothing.
    app_.video.onComplete = {[this] { creditDoubled(); }, life_.owner()};
    // The request is recorded only once the video has really been shown; a failed show leaves
    // doubling open for another press.
    if (rt.ads().show(AD_TYPE)) {
      round_.setDoublingRequested(true);
      return;
    }
    // The video went away between the check and the show: nothing was requested.
    app_.video.onComplete = nullptr;
  }
  alertKeys(app_, "error", "video_error");
}

void CoinOffer::payOut(double amount) {
  // Not saved: not paid either, so the level select counts nothing up.
  const bool paid = app_.wallet.credit(amount);
  // Comes after credit, because a successful credit is what makes a balance report owed.
  app_.walletSync.flush();
  app_.round.prevCoins = paid ? amount : 0;
  app_.round.showDoubledScore = true;
  round_.markPaidOut();
}

// The guard matters when the player declined while the reward was still on its way: the coins are
// already paid and the round is being left.
void CoinOffer::creditDoubled() {
  if (round_.paidOut()) return;
  logAction(app_, "User doubled coins");
  payOut(app_.round.doubleBank);
  // Cleared only after payOut has been given the amount.
  app_.round.doubleBank = 0;
  leave_();
}

void CoinOffer::decline() {
  if (round_.paidOut()) return;
  logAction(app_, "User didn't double coins");
  overlay_->isVisible = false;
  // Half the bank is exactly the amount drawn. Paying comes before leave_, so prevCoins is set by
  // the time the level select is entered.
  payOut(app_.round.doubleBank / 2);
  app_.rt.audio().stop(1);
  leave_();
}

}  // namespace app
