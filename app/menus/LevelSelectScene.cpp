#include "app/menus/LevelSelectScene.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/core/App.h"
#include "app/core/Purchase.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/anim/Timers.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/util/Clock.h"
#include "engine/util/Random.h"

namespace app {
namespace {

constexpr const char* kLevelMusic = "sounds/intro.caf";
constexpr double kListTop = 130;
constexpr double kRowPitch = 170;
// More than kRowPitch on purpose of reach: the list is as tall as the screen but starts at
// kListTop, so its lowest 130 units lie below the edge. With four rows the last band ends at 650
// while the content is 880 high, which leaves slack to scroll that band into view.
constexpr double kScrollPerRow = 220;
constexpr double kBuyWidth = 90;
// How long one coin burst stays on screen.
constexpr double kBurstLifeMs = 1500;

}  // namespace

// Changes only an ASCII lower-case first letter, so "farm" gives "Farm"; an empty text or one that
// starts with a multi-byte character comes back as it was.
std::string firstToUpper(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

void LevelSelectScene::create(engine::Group& view, const engine::SceneParams&) {
  app_.market();  // the catalogue file exists from the first scene that sells anything
  prices_.clear();
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  auto& c = app_.constants;

  rt.audio().loadStream(kLevelMusic);
  startMusic(app_, kLevelMusic);

  addImage(app_, view, "graphics/LevelSelectBG.png", w, h, 0, 0, engine::RefPoint::TopLeft);

  const auto& order = c.ORDER_OF_PLAY;
  auto& list = view.add<engine::ScrollView>(
      rt, engine::ScrollViewOptions{.left = 0,
                                    .top = kListTop,
                                    .width = w,
                                    .height = h,
                                    .scrollHeight = kScrollPerRow * order.size(),
                                    .hideBackground = true,
                                    .horizontalScrollDisabled = true});
  list.name = "worldList";
  const std::tm now = rt.clock().localTime();  // one moment for every lock mark
  for (std::size_t i = 0; i < order.size(); ++i)
    buildRow(list.content(), order[i], static_cast<int>(i), now);
  // Every price at the size the most crowded row allows, not one size per row.
  double priceSize = 23;
  for (auto [amount, coin] : prices_) priceSize = std::min(priceSize, amount->options().size);
  for (auto [amount, coin] : prices_) {
    amount->setSize(priceSize);
    coin->x = amount->x - amount->width() - 3;
  }
  // The rows fade out under the header instead of ending at a hard line.
  auto& edge =
      addImage(app_, view, "graphics/listEdge.png", w, 18, 0, kListTop, engine::RefPoint::TopLeft);
  edge.name = "listEdge";

  // Title, back, profile and the balance sit above the list.
  auto& plate = addImage(app_, view, "Buttons/RoundRectButtonVariant.png", 160, 70, w / 2, 35);
  auto& title =
      addFitText(app_, view, tr(app_, "Worlds"), app_.launch.gameFont, 38, {0, 0, 0, 255}, 140, 56);
  title.name = "title";
  title.x = plate.x;
  title.y = plate.y;

  addBackButton(app_, view, [this] { endCountUp(); });
  addProfileButton(app_, view, w - 30, 35, [this](const engine::ButtonEvent&) { openProfile(); });

  addImage(app_, view, "graphics/marketStuff/coins-wallet.png", 60, 42, w / 2 - 15, 100,
           engine::RefPoint::CenterRight);
  coinsText_ = &addText(app_, view, "", app_.launch.gameFont, 32, {255, 255, 255, 255});
  coinsText_->name = "userCoinsAmount";
  coinsText_->setReferencePoint(engine::RefPoint::CenterLeft);
  coinsText_->x = w / 2 - 10;
  coinsText_->y = 100;
  showBalance();

  buildPanel(view);

  for (auto* button : flippingAnimals_) {
    const auto period = rt.random().between(FLIP_MIN_DELAY, FLIP_MAX_DELAY);
    button->every(static_cast<double>(period), [this, button](int) {
      // A button chosen for a round is mirrored no more.
      if (std::find(flippingAnimals_.begin(), flippingAnimals_.end(), button) ==
          flippingAnimals_.end())
        return;
      button->xScale = button->xScale == 1 ? -1 : 1;
    });
  }
}

void LevelSelectScene::buildRow(engine::Group& list, const std::string& world, int row,
                                const std::tm& now) {
  auto& rt = app_.rt;
  auto& c = app_.constants;
  const double w = rt.content().width;
  const double top = 10 + kRowPitch * row;
  const double entryY = 95 + kRowPitch * row;

  auto& band = list.add<engine::RectShape>(w, 130, engine::ShapeStyle{.fill = {0, 0, 0, 255}});
  band.setReferencePoint(engine::RefPoint::TopLeft);
  band.x = 0;
  band.y = top;
  band.alpha = 0.5;
  auto& name = addFitText(app_, list, trOr(app_, firstToUpper(world), firstToUpper(world)),
                          app_.launch.gameFont, 25, {255, 255, 255, 255}, w / 2,
                          linesHeight(app_, app_.launch.gameFont, 25), engine::TextAlign::Left);
  name.name = "world_" + world;
  name.setReferencePoint(engine::RefPoint::TopLeft);
  name.x = 8;
  name.y = top + 4;

  const bool unlocked = c.checkIfUnlocked(world).value_or(false);
  const auto it = c.LIST_OF_WORLDS.find(world);
  const std::vector<std::string> ids =
      it == c.LIST_OF_WORLDS.end() ? std::vector<std::string>{} : it->second;
  // The row is laid out on the 320-wide base and centred on wider screens.
  double x = 40 + (w - 320) / 2;
  for (const auto& id : ids) {
    if (unlocked) {
      const std::string base = "animals/" + world + "/" + id + "/" + id;
      auto& button = addButton(app_, list,
                               {.id = id,
                                .defaultFile = base + "Button.png",
                                .overFile = base + "ButtonPressed.png",
                                .width = 75,
                                .height = 75,
                                .label = "",
                                .font = "",
                                .onRelease = [this, id](const engine::ButtonEvent&) {
                                  for (auto& a : animals_)
                                    if (a.id == id) return onAnimalReleased(a);
                                }});
      button.x = x;
      button.y = entryY;
      auto& lock = addImage(app_, list, "graphics/unavailable.png", 75, 75, x, entryY);
      lock.name = "lock_" + id;
      lock.isVisible = c.isAnimalLockedAt(id, now);
      animals_.push_back({.id = id, .button = &button, .lock = &lock});
      if (!lock.isVisible) flippingAnimals_.push_back(&button);
    } else {
      auto& missing = addImage(app_, list, "graphics/missing.png", 75, 75, x, entryY);
      missing.name = "missing_" + id;
    }
    x += 80;
  }
  const auto open = c.checkAnimalUnlocked(world);
  const auto price = c.getWorldPrice(world);
  if (open.has_value() && !*open && price.has_value()) {
    // The button keeps its label inside in every language.
    const std::string buyLabel = tr(app_, "Buy");
    const double buyFont = app_.launch.gameFontSize - 2;
    auto& buy = addButton(app_, list,
                          {.id = world,
                           .defaultFile = "graphics/marketStuff/buyButton.png",
                           .overFile = "graphics/marketStuff/buyButtonPressed.png",
                           .width = kBuyWidth,
                           .height = 40,
                           .label = buyLabel,
                           .font = app_.launch.gameFont,
                           .fontSize = buyFont,
                           .onEvent = clickWhenLiftedInside(
                               app_, [this](const engine::ButtonEvent& ev) { onBuy(ev.id); })});
    buy.name = "buy_" + world;
    buy.x = w - 3 - kBuyWidth / 2;
    buy.y = top + 24;
    // The price and its coin line up leftwards from the Buy button, so that a longer amount
    // grows away from it instead of into it.
    const double buyLeft = buy.x - kBuyWidth / 2;
    auto& amount = addText(app_, list, coinsText(app_, *price), app_.launch.gameFont, 23,
                           {255, 255, 255, 255});
    // On a narrow screen a long name and a large price share the band: the price gives way.
    const double priceRoom = buyLeft - 6 - 3 - 50 - 4 - (name.x + name.width());
    for (double size = 22; amount.width() > priceRoom && size >= 12; --size) amount.setSize(size);
    // Even the smallest price does not fit beside a long name: the name gives way too.
    if (amount.width() > priceRoom)
      name.setFit({.width = name.width() - (amount.width() - priceRoom),
                   .height = name.requested().fit.height});
    amount.name = "price_" + world;
    amount.setReferencePoint(engine::RefPoint::CenterRight);
    amount.x = buyLeft - 6;
    amount.y = top + 24;
    auto& coin = addImage(app_, list, "graphics/marketStuff/coins.png", 50, 36,
                          amount.x - amount.width() - 3, top + 24, engine::RefPoint::CenterRight);
    coin.name = "priceCoin_" + world;
    prices_.push_back({&amount, &coin});
  }
}

void LevelSelectScene::buildPanel(engine::Group& view) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const double cx = w / 2, cy = h / 2;
  auto& g = view.add<engine::Group>();
  g.name = "sureGroup";
  sureGroup_ = &g;
  auto& shade = g.add<engine::RectShape>(w, h, engine::ShapeStyle{.fill = {0, 0, 0, 255}});
  shade.name = "sureShade";
  // Keeping its place while changing the anchor would leave it a quarter screen up and left.
  shade.setReferencePoint(engine::RefPoint::TopLeft);
  shade.x = 0;
  shade.y = 0;
  shade.alpha = 0.5;
  // While shown the panel takes every touch, so nothing behind it reacts.
  shade.addTouchListener([](const engine::TouchEvent&) { return true; });
  addImage(app_, g, "graphics/Sure_bg.png", 300, 210, cx, cy);
  auto& question = addText(app_, g, tr(app_, "Are you sure you?"), app_.launch.gameFont, 22,
                           {0, 0, 0, 255}, 270, engine::TextAlign::Center);
  // Between the panel's top and its buttons.
  question.setFit({.width = 270, .height = 110});
  question.setReferencePoint(engine::RefPoint::BottomCenter);
  question.x = cx;
  question.y = cy + 25;

  auto panelButton = [&](const std::string& id, const std::string& file, const std::string& pressed,
                         double bw, double bh, const std::string& label,
                         auto action) -> engine::Button& {
    return addButton(app_, g,
                     {.id = id,
                      .defaultFile = file,
                      .overFile = pressed,
                      .width = bw,
                      .height = bh,
                      .label = label,
                      .font = app_.launch.gameFont,
                      .fontSize = app_.launch.gameFontSize,
                      .onEvent = clickWhenLiftedInside(
                          app_, [action](const engine::ButtonEvent&) { action(); })});
  };
  auto cancel = [this] {
    hidePanel();
    logAction(app_, "Cancelled buying " + pendingWorld_ + " world");
  };
  auto& no = panelButton("no", "graphics/Sure_no.png", "graphics/Sure_noPushed.png", 108, 60,
                         tr(app_, "No"), cancel);
  no.x = cx - 62;
  no.y = cy + 70;
  auto& yes = panelButton("yes", "graphics/Sure_yes.png", "graphics/Sure_yesPushed.png", 108, 60,
                          tr(app_, "Yes"), [this] { buyWorld(); });
  yes.x = cx + 62;
  yes.y = cy + 70;
  auto& close = panelButton("close", "graphics/Sure_cancel.png", "graphics/Sure_cancelPushed.png",
                            48, 51, "", cancel);
  close.x = cx + 150;
  close.y = cy - 105;
  hidePanel();
}

void LevelSelectScene::hidePanel() {
  sureGroup_->alpha = 0;
  sureGroup_->isVisible = false;
}

void LevelSelectScene::show(engine::ScenePhase phase, const engine::SceneParams&) {
  auto& g = app_.round;
  if (phase == engine::ScenePhase::Will) {
    refreshUnavailibity();
    // A second finger lifted during the fade to a round never reached its button.
    for (auto& a : animals_) a.button->reset();
    // The kept scene would otherwise show the balance of its last visit (coins earned by video
    // or a one-coin round since); after a round the text starts where the count-up will.
    if (!countRunning_) {
      const bool countUp = g.showDoubledScore && g.prevCoins > 1;
      coinsText_->setText(coinsText(app_, balance(app_) - (countUp ? g.prevCoins : 0)));
    }
    return;
  }
  if (g.showDoubledScore) {
    g.showDoubledScore = false;
    showDoubledCoins();
  }
  startMusic(app_, kLevelMusic);
}

void LevelSelectScene::refreshUnavailibity() {
  // One clock read for the whole pass: with a read per animal, midnight falling during the pass
  // would leave animals milked in the same block marked differently.
  const std::tm now = app_.rt.clock().localTime();
  for (auto& a : animals_) a.lock->isVisible = app_.constants.isAnimalLockedAt(a.id, now);
}

void LevelSelectScene::showBalance() { coinsText_->setText(coinsText(app_, balance(app_))); }

void LevelSelectScene::updateCoinsAnim(double amount) {
  countAmount_ = amount;
  countStart_ = balance(app_) - amount;
  counter_ = 0;
  coinsText_->setText(coinsText(app_, countStart_));
  countRunning_ = true;
  if (!frameListener_) frameListener_ = onFrame([this](double) { coinAnimListener(); });
}

void LevelSelectScene::coinAnimListener() {
  if (!countRunning_) return;
  // Goes up by 1 a frame until COUNT_UP_STEP is reached, then by whole steps. With a step of 10
  // and an amount of 35 it runs 1 to 10, then 20, 30, and at 40 the count ends; the overshoot is
  // not seen because endCountUp() writes the real balance.
  counter_ += counter_ >= COUNT_UP_STEP ? COUNT_UP_STEP : 1;
  if (counter_ < countAmount_) {
    coinsText_->setText(coinsText(app_, countStart_ + counter_));
  } else {
    endCountUp();
  }
}

void LevelSelectScene::endCountUp() {
  if (!countRunning_) return;
  countRunning_ = false;
  showBalance();
  cancel(frameListener_);
  frameListener_ = {};
}

void LevelSelectScene::onAnimalReleased(AnimalEntry& entry) {
  auto& rt = app_.rt;
  auto& c = app_.constants;
  endCountUp();
  // Asks again instead of trusting the lock picture, since the time may have moved on after the
  // marks were last set.
  if (c.isAnimalLockedById(entry.id)) {
    alertKeys(app_, "cant_milk_title", "cant_milk_msg");
    return;
  }
  playClick(app_);
  logAction(app_, "User milking " + entry.id);
  // The round finds its animal through these fields, so they are set before the scene change.
  c.currentStagePlayed = entry.id;
  c.currentStagePlayedX = entry.button->x;
  c.currentStagePlayedY = entry.button->y;
  // This is what stops the mirroring: the button's timer keeps firing but no longer finds it in
  // the list.
  std::erase(flippingAnimals_, entry.button);
  rt.scenes().gotoScene(scene::kGame, {.effect = engine::TransitionEffect::Fade, .time = 200});
  rt.audio().stop();
}

// Only remembers the world and opens the panel; no coins move until Yes calls buyWorld().
void LevelSelectScene::onBuy(const std::string& world) {
  endCountUp();
  logAction(app_, "Started buying " + world + " world");
  pendingWorld_ = world;
  // Coin bursts are added to the view after the panel and would otherwise be drawn over it.
  sureGroup_->toFront();
  sureGroup_->isVisible = true;
  sureGroup_->alpha = 1;
}

void LevelSelectScene::buyWorld() {
  auto& rt = app_.rt;
  auto& c = app_.constants;
  const std::string world = pendingWorld_;
  const auto price = c.getWorldPrice(world);
  if (!price) {
    hidePanel();
    return;
  }
  if (app_.wallet.canPay(*price)) {
    // A purchase that could not be saved changed nothing; the storage has said why.
    if (app_.wallet.buyWorld(world) != PurchaseResult::Bought) {
      hidePanel();
      return;
    }
    logAction(app_, "Bought " + world + " world");
    // The balance and the world reach the server from the journal, now or at the next contact.
    app_.walletSync.flush();
    // Built anew from the saved worlds, so the bought world shows unlocked.
    rt.scenes().reloadScene(scene::kLevelSelect);
    return;
  }
  logAction(app_, "Not enough coins for  " + world);
  alertKeys(app_, "not_enough_coins_title", "not_enough_coins");
  hidePanel();
}

void LevelSelectScene::showDoubledCoins() {
  auto& g = app_.round;
  const double prev = g.prevCoins;
  const int bursts = static_cast<int>(std::floor(prev / COINS_PER_BURST));
  if (bursts > 0) {
    after(BURST_INTERVAL_MS,
          [this](int) {
            auto& burst = view().add<engine::Emitter>(app_.rt.assets(), "doubleScore.json");
            burst.name = "coinBurst";
            const auto b = coinsText_->contentBounds();
            const auto at = view().contentToLocal({b.x, b.y + b.h / 2});
            burst.x = at.x;
            burst.y = at.y;
            burst.start();
            burst.after(kBurstLifeMs, [&burst](int) { burst.removeSelf(); });
          },
          {.iterations = bursts});
  }
  if (prev > 1) updateCoinsAnim(prev);
  g.prevCoins = 0;
}

void LevelSelectScene::openProfile() {
  endCountUp();
  logAction(app_, "Showing registration overlay");
  showSignUp(app_);
}

}  // namespace app
