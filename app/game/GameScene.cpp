#include "app/game/GameScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/App.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/anim/Tweens.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/native/Native.h"
#include "engine/services/Ads.h"
#include "engine/util/Clock.h"
#include "engine/util/Random.h"

namespace app {

using engine::Button;
using engine::ButtonEvent;
using engine::ButtonOptions;
using engine::Group;
using engine::Image;
using engine::ImageOptions;
using engine::RefPoint;
using engine::Text;
using engine::TextOptions;
using engine::TouchEvent;
using engine::TouchPhase;

namespace {

engine::TweenProps scaleTo(double s) {
  engine::TweenProps p;
  p.xScale = s;
  p.yScale = s;
  return p;
}

engine::TweenProps alphaTo(double a) {
  engine::TweenProps p;
  p.alpha = a;
  return p;
}

std::string bucketLine(App& app, double buckets) {
  char num[32];
  std::snprintf(num, sizeof num, "%4.2f", buckets);
  return app.getLingwickString("Buckets") + ": " + num;
}

}  // namespace

GameScene::GameScene(App& app, const AnimalTemplate& catalogue) : app_(app), catalogue_(catalogue) {
  app_.globals.showDoubledScore = false;
  app_.rt.input().setMultitouch(true);
}

void GameScene::chooseAnimal(const engine::SceneParams& params) {
  // The level select sets the stage before entering; the test driver and stand-in scenes may
  // name the animal in the parameters instead.
  if (params.is_object() && params.contains("animal") && params["animal"].is_string())
    app_.constants.CURRENT_STAGE_PLAYED = params["animal"].get<std::string>();
  currentAnimal_ = catalogue_.find(app_.constants.CURRENT_STAGE_PLAYED);
  if (!currentAnimal_) {
    // Cannot come from the level select; the first record is played rather than no animal.
    app_.Log("GameScene: no animal \"" + app_.constants.CURRENT_STAGE_PLAYED + "\"; playing " +
             catalogue_.ANIMAL_TEMPLATES().front().id);
    currentAnimal_ = &catalogue_.ANIMAL_TEMPLATES().front();
  }
  playedX_ = app_.constants.CURRENT_STAGE_PLAYED_X;
  playedY_ = app_.constants.CURRENT_STAGE_PLAYED_Y;
}

GameScene::~GameScene() = default;

void GameScene::create(Group& view, const engine::SceneParams& params) {
  app_.market();  // built and saved on first load, as the level select does
  auto& rt = app_.rt;
  chooseAnimal(params);
  width_ = rt.content().width;
  height_ = rt.content().height;
  sx_ = width_ / 320.0;
  sy_ = height_ / 480.0;

  bucketsMilked_ = 0;
  const AnimalRecord& a = *currentAnimal_;
  milkSound1_ = rt.audio().loadSound("sounds/" + a.milk_sound1);
  milkSound2_ = rt.audio().loadSound("sounds/" + a.milk_sound2);
  music_ = rt.audio().loadStream("sounds/" + a.world + ".wav");

  // Built from the bottom of the stack to the top, so the order of adding is the stacking.
  buildPlayArea(view);
  buildAnimal(view);
  buildBucket(view);
  buildTeats(view);
  bucketFront_ = &view.add<Image>(
      rt.assets(),
      ImageOptions{.path = "graphics/bucketFront.png", .width = width_, .height = 100});
  bucketFront_->name = "bucketFront";
  bucketFront_->x = width_ / 2;
  bucketFront_->y = height_ - 30;
  markerLayer_ = &view.add<Group>();
  markerLayer_->name = "fingerMarkers";
  buildCoinPrompt(view);
  spilledMilk_ = &view.add<Image>(
      rt.assets(),
      ImageOptions{.path = "graphics/spilledMilk.png", .width = width_, .height = height_});
  spilledMilk_->name = "spilledMilk";
  spilledMilk_->x = width_ / 2;
  spilledMilk_->y = height_ / 2;
  spilledMilk_->alpha = 0;
  buildPauseMenu(view);
  buildBadge(view);

  gameOverViewCow_->isVisible = false;
  pauseMenu_->isVisible = false;
  doublingRequested_ = false;
  gameIsRunning_ = true;
}

void GameScene::buildPlayArea(Group& view) {
  playArea_ = &view.add<Image>(
      app_.rt.assets(),
      ImageOptions{.path = "graphics/gamebg.png", .width = width_, .height = height_});
  playArea_->name = "playArea";
  playArea_->setReferencePoint(RefPoint::TopLeft);
  playArea_->x = 0;
  playArea_->y = 0;
  playArea_->addTouchListener([this](const TouchEvent& ev) {
    // Later phases of a finger reach the round only through its marker.
    return ev.phase == TouchPhase::Began && onTouchDown(ev);
  });
}

void GameScene::buildAnimal(Group& view) {
  auto& assets = app_.rt.assets();
  const AnimalRecord& a = *currentAnimal_;
  double artHeight = 480, top = 0;
  if (a.height && a.startY) {
    artHeight = *a.height;
    top = *a.startY;
  } else if (a.height) {
    app_.Log("WARNING: YOU HAVE FORGOTTEN TO SET THIS ANIMALS 'startY'");
    artHeight = *a.height;  // the stated height, with the picture at the top
  } else if (a.startY) {
    app_.Log(
        "WARNING: YOU HAVE FORGOTTEN TO SET THIS ANIMALS 'height' although there is a startY "
        "present");
    top = *a.startY;
  }
  artHeight *= sx_;

  animalLayer_ = &view.add<Group>();
  animalLayer_->name = "animalLayer";
  auto art = [&](const std::string& path, const char* name, double y) -> Image& {
    Image& img = animalLayer_->add<Image>(
        assets, ImageOptions{.path = path, .width = width_, .height = artHeight});
    img.name = name;
    img.setReferencePoint(RefPoint::TopCenter);
    img.x = width_ / 2;
    img.y = y;
    return img;
  };
  insideUdderBG_ = &art(a.animalMB, "insideUdderBG", 0);

  // The milk image is 5 tall with its top-right corner at (milkX, milkY); the level lifts its
  // top edge, so the image is anchored at its bottom-right corner and stretched upwards.
  insideUdderMilk_ = &animalLayer_->add<Image>(
      assets, ImageOptions{.path = a.animalMilk, .width = a.milkWidth * sx_, .height = 5});
  insideUdderMilk_->name = "insideUdderMilk";
  insideUdderMilk_->setReferencePoint(RefPoint::BottomRight);
  insideUdderMilk_->x = a.milkX * sx_;
  insideUdderMilk_->y = a.milkY * sx_ + 5;
  setUdderLevel(a.milkLvL);

  GraduatedTicker_ = &art(a.milkTicker, "GraduatedTicker", 0);
  animalPicture_ = &art(a.animalBG, "animalBG", top);
}

void GameScene::buildBucket(Group& view) {
  auto& assets = app_.rt.assets();
  bucketBackLayer_ = &view.add<Group>();
  bucketBackLayer_->name = "bucket";
  Image& back = bucketBackLayer_->add<Image>(
      assets, ImageOptions{.path = "graphics/bucketBack.png", .width = width_, .height = 100});
  back.name = "bucketBack";
  back.x = width_ / 2;
  back.y = height_ - 30;
  bucketMilkStartY_ = height_ + 25;
  bucketMilkTopY_ = height_ - 20;
  bucketMilk_ = &bucketBackLayer_->add<Image>(
      assets, ImageOptions{.path = "graphics/milk.png", .width = width_, .height = 100});
  bucketMilk_->name = "bucketMilk";
  bucketMilk_->x = width_ / 2;
  bucketMilk_->y = bucketMilkStartY_;
}

void GameScene::buildTeats(Group& view) {
  auto& assets = app_.rt.assets();
  const AnimalRecord& a = *currentAnimal_;
  const bool above = a.milkAboveTeat.value_or(false);
  teatLayer_ = &view.add<Group>();
  teatLayer_->name = "teats";
  Teats.clear();
  for (std::size_t i = 0; i < a.teats.size(); ++i) {
    const TeatRecord& t = a.teats[i];
    const int n = static_cast<int>(i) + 1;
    auto addSquirt = [&]() -> Image& {
      Image& s = teatLayer_->add<Image>(
          assets, ImageOptions{.path = "graphics/squirt.png", .width = 10, .height = 480});
      s.name = "squirt" + std::to_string(n);
      s.alpha = 0;
      return s;
    };
    Image* squirt = above ? nullptr : &addSquirt();
    Image& teat =
        teatLayer_->add<Image>(assets, ImageOptions{.path = "animals/" + a.world + "/" + a.id +
                                                            "/teat" + std::to_string(n) + ".png",
                                                    .width = t.w * sx_,
                                                    .height = t.h});
    teat.name = "teat" + std::to_string(n);
    // Size and position refer to the top-centre point, so a pull stretches the teat downwards
    // and narrows it about its centre line.
    teat.setReferencePoint(RefPoint::TopCenter);
    teat.x = t.x * sx_;
    teat.y = t.y * sx_;
    if (above) squirt = &addSquirt();
    Teats.push_back({.id = n,
                     .image = &teat,
                     .squirt = squirt,
                     .xoff = t.squirt_x_off * sx_,
                     .yoff = t.squirt_y_off * sx_,
                     .h = t.h});
  }
}

void GameScene::buildBadge(Group& view) {
  auto& rt = app_.rt;
  const std::string& font = app_.globals.gamefont;
  badge_ = &view.add<Group>();
  badge_->name = "scoreBadge";
  Image& badge = badge_->add<Image>(
      rt.assets(), ImageOptions{.path = "graphics/scoreBadge.png", .width = 175, .height = 100});
  badge.name = "scoreBadgeImage";
  badge.setReferencePoint(RefPoint::TopLeft);
  badge.x = 75;
  badge.y = -25;
  const double cx = 75 + 175 / 2.0, cy = -25 + 100 / 2.0;
  // Dark lettering: the badge picture is light.
  const engine::Color ink{74, 44, 20, 255};
  bucketText_ = &badge_->add<Text>(
      rt.assets(),
      TextOptions{.text = bucketLine(app_, 0), .font = font, .size = 16, .color = ink});
  bucketText_->name = "bucketText";
  bucketText_->x = cx;
  bucketText_->y = cy - 2;
  Text& nameText = badge_->add<Text>(
      rt.assets(), TextOptions{.text = app_.getLingwickString("Name") + ": " + currentAnimal_->name,
                               .font = font,
                               .size = 14,
                               .color = ink});
  nameText.name = "nameText";
  nameText.x = cx;
  nameText.y = cy + 16;

  pauseButton_ = &addImageButton(app_, *badge_,
                                 {.id = "pause",
                                  .file = "graphics/pause.png",
                                  .pressedFile = "graphics/pause.png",
                                  .width = 36,
                                  .height = 36,
                                  .x = 23,
                                  .y = 30,
                                  .onRelease = [this](const ButtonEvent&) { pauseGame(); }});
  pauseButton_->name = "pauseButton";
  resumeButton_ = &addImageButton(app_, *badge_,
                                  {.id = "resume",
                                   .file = "graphics/btnBack.png",
                                   .pressedFile = "graphics/btnBack.png",
                                   .width = 36,
                                   .height = 36,
                                   .x = 23,
                                   .y = 30,
                                   .onRelease = [this](const ButtonEvent&) { resumeGame(); }});
  resumeButton_->name = "resumeButton";
  resumeButton_->isVisible = false;
}

void GameScene::buildCoinPrompt(Group& view) {
  auto& rt = app_.rt;
  const std::string& font = app_.globals.gamefont;
  const engine::Color black{0, 0, 0, 255};
  gameOverViewCow_ = &view.add<Group>();
  gameOverViewCow_->name = "gameOverViewCow";
  Image& head = gameOverViewCow_->add<Image>(
      rt.assets(),
      ImageOptions{.path = "graphics/headPrompt.png", .width = width_, .height = height_});
  head.setReferencePoint(RefPoint::TopLeft);
  head.x = 0;
  head.y = 0;
  Image& coins = gameOverViewCow_->add<Image>(
      rt.assets(),
      ImageOptions{.path = "graphics/marketStuff/coins.png", .width = 75, .height = 45});
  coins.x = width_ / 2;
  coins.y = 170 * sy_;
  Text& earned = gameOverViewCow_->add<Text>(
      rt.assets(), TextOptions{.text = app_.getLingwickString("You have earned"),
                               .font = font,
                               .size = 27,
                               .color = black});
  earned.x = width_ / 2 + 25;
  earned.y = 140 * sy_;
  amountText_ = &gameOverViewCow_->add<Text>(
      rt.assets(), TextOptions{.text = "0", .font = font, .size = 30, .color = black});
  amountText_->name = "coinAmount";
  amountText_->x = coins.x + 75;
  amountText_->y = 170 * sy_;
  Text& msg = gameOverViewCow_->add<Text>(rt.assets(),
                                          TextOptions{.text = app_.getLingwickString("double_msg"),
                                                      .font = font,
                                                      .size = 22,
                                                      .color = black,
                                                      .width = earned.width(),
                                                      .align = engine::TextAlign::Center});
  msg.name = "doubleMsg";
  msg.setReferencePoint(RefPoint::TopCenter);
  msg.x = earned.x;
  msg.y = amountText_->y + amountText_->height() / 2 + 10;

  const double doubleX = width_ - 75, doubleY = 354 * sy_;
  coinGlow_ = &gameOverViewCow_->add<engine::Emitter>(rt.assets(), "coinGlow.json");
  coinGlow_->name = "coinGlow";
  coinGlow_->x = doubleX;
  coinGlow_->y = doubleY;
  Button& dbl = gameOverViewCow_->add<Button>(
      rt, ButtonOptions{.id = "double",
                        .defaultFile = "graphics/yellowbtn.png",
                        .overFile = "graphics/yellowbtn_over.png",
                        .width = 150,
                        .height = 150,
                        .label = app_.getLingwickString("Double Coins"),
                        .font = font,
                        .fontSize = 20,
                        .labelColor = {255, 255, 255, 255},
                        .onRelease = [this](const ButtonEvent&) { doubleCoins(); }});
  dbl.name = "doubleButton";
  dbl.x = doubleX;
  dbl.y = doubleY;
  Button& decline =
      gameOverViewCow_->add<Button>(rt, ButtonOptions{.id = "decline",
                                                      .defaultFile = "graphics/invisiblebtn.png",
                                                      .overFile = "graphics/invisiblebtn.png",
                                                      .width = 140 * sx_,
                                                      .height = 30 * sy_,
                                                      .label = app_.getLingwickString("No thanks"),
                                                      .font = font,
                                                      .fontSize = app_.globals.gamefontsize - 10,
                                                      .labelColor = {255, 255, 255, 255},
                                                      .onEvent = [this](const ButtonEvent& e) {
                                                        // Any end of a touch that began on it
                                                        // declines, wherever it ends.
                                                        if (e.touch.phase == TouchPhase::Ended)
                                                          declineDoubling();
                                                        return true;
                                                      }});
  decline.name = "declineButton";
  decline.x = 57 + 75 * sx_;
  decline.y = doubleY - 15;
}

void GameScene::buildPauseMenu(Group& view) {
  auto& rt = app_.rt;
  const double cx = width_ / 2, cy = height_ / 2;
  pauseMenu_ = &view.add<Group>();
  pauseMenu_->name = "pauseMenu";
  Image& bg = pauseMenu_->add<Image>(
      rt.assets(), ImageOptions{.path = "graphics/pauseBG.png", .width = 320, .height = 400});
  bg.x = cx;
  bg.y = cy + 30;
  auto toggle = [&](const char* id, const char* file, const char* pressed, double x) -> Button& {
    Button& b = addImageButton(app_, *pauseMenu_,
                               {.id = id,
                                .file = file,
                                .pressedFile = pressed,
                                .width = 40,
                                .height = 40,
                                .x = x,
                                .y = cy + 160,
                                .onRelease = [this](const ButtonEvent& e) {
                                  if (e.id == "sound")
                                    toggleSound();
                                  else
                                    toggleMusic();
                                  app_.constants.setSettings();
                                }});
    b.name = file;
    return b;
  };
  musicOn_ = &toggle("music", "graphics/toggleMusicOn.png", "graphics/toggleMusicButtonPressed.png",
                     cx - 60);
  musicOff_ = &toggle("music", "graphics/toggleMusicOff.png",
                      "graphics/toggleMusicButtonPressed.png", cx - 60);
  soundOn_ = &toggle("sound", "graphics/toggleSoundsOn.png",
                     "graphics/toggleSoundsButtonPressed.png", cx + 60);
  soundOff_ = &toggle("sound", "graphics/toggleSoundsOff.png",
                      "graphics/toggleSoundsButtonPressed.png", cx + 60);
  showSwitches();
  Button& home =
      addImageButton(app_, *pauseMenu_,
                     {.id = "home",
                      .file = "graphics/home.png",
                      .pressedFile = "graphics/home_over.png",
                      .width = 75,
                      .height = 75,
                      .x = cx,
                      .y = cy,
                      .onRelease = [this](const ButtonEvent&) { quitGameFromPaused(); }});
  home.name = "homeButton";
}

void GameScene::showSwitches() {
  const bool sound = app_.constants.soundOn(), music = app_.constants.musicOn();
  soundOn_->isVisible = sound;
  soundOff_->isVisible = !sound;
  musicOn_->isVisible = music;
  musicOff_->isVisible = !music;
}

void GameScene::show(engine::ScenePhase phase, const engine::SceneParams&) {
  if (phase == engine::ScenePhase::Did && app_.constants.musicOn()) playMusic();
}

void GameScene::hide(engine::ScenePhase phase) {
  if (phase == engine::ScenePhase::Will) {
    // Fingers still down when the round is left hold nothing any more and squirt nothing.
    removeAllMarkers();
  }
}

void GameScene::destroy() {
  auto& rt = app_.rt;
  // A round left from its pause menu must not leave every animation of the game paused.
  if (paused_) rt.tweens().resumeAll();
  paused_ = false;
  markers_.clear();
  Teats.clear();
  gameIsRunning_ = false;
}

void GameScene::playMusic() {
  auto& audio = app_.rt.audio();
  if (!audio.isActive(1)) audio.play(music_, {.channel = 1, .loops = -1});
}

// ---- Touches ----

bool GameScene::onTouchDown(const TouchEvent& ev) {
  if (!gameIsRunning_) return false;
  const int finger = ev.id;
  removeMarker(finger);  // a finger id is reused only after its lift; never two markers for one
  engine::Circle& circle =
      markerLayer_->add<engine::Circle>(40.0, engine::ShapeStyle{.fill = {255, 255, 255, 0}});
  circle.name = "fingerMarker";
  circle.isVisible = false;
  circle.x = ev.pos.x;
  circle.y = ev.pos.y;
  circle.addTouchListener([this, finger](const TouchEvent& e) { return onMarkerEvent(finger, e); });
  Marker& marker = markers_[finger];
  marker.circle = &circle;
  app_.rt.input().setFocus(finger, &circle);

  for (Teat& teat : Teats) {
    if (!marker.id && !teat.isTouched && teatBounds(teat.id).contains(ev.pos)) {
      marker.id = teat.id;
      teat.isTouched = true;
      teat.firstTouch = ev.pos.y;
    }
  }
  return true;
}

bool GameScene::onMarkerEvent(int finger, const TouchEvent& ev) {
  auto it = markers_.find(finger);
  if (ev.id != finger || it == markers_.end()) return false;
  it->second.circle->x = ev.pos.x;
  it->second.circle->y = ev.pos.y;
  if (ev.phase == TouchPhase::Moved && gameIsRunning_) {
    onPull(it->second, ev);
    return true;
  }
  if (ev.phase == TouchPhase::Began) return false;
  // A lift, a cancel, or a move while the round is not running ends the pull.
  pullLatched_ = false;
  const std::optional<int> held = it->second.id;
  if (held) releaseTeat(*held);
  removeMarker(finger);
  return true;
}

void GameScene::onPull(const Marker& marker, const TouchEvent& ev) {
  if (!marker.id) return;
  const int n = *marker.id;
  if (!teatBounds(n).contains(ev.pos)) return;
  Teat& teat = Teats[n - 1];
  const AnimalRecord& a = *currentAnimal_;
  double stretch = 1 + (ev.pos.y - teat.firstTouch) / teat.h;
  if (stretch < a.MinimumScale) stretch = a.MinimumScale;
  if (stretch > a.AmountNeededToMilk) {
    stretch = a.AmountNeededToMilk;
    if (!pullLatched_) {
      pullLatched_ = true;
      squirtMilk(n);  // may end the round and drop every marker, this one included
    }
  }
  teat.image->yScale = stretch;
  teat.image->xScale = 1 - (stretch - 1) / 5;
}

void GameScene::removeMarker(int finger) {
  auto it = markers_.find(finger);
  if (it == markers_.end()) return;
  if (app_.rt.input().focus(finger) == it->second.circle) app_.rt.input().setFocus(finger, nullptr);
  it->second.circle->removeSelf();
  markers_.erase(it);
}

void GameScene::removeAllMarkers() {
  while (!markers_.empty()) removeMarker(markers_.begin()->first);
}

engine::Rect GameScene::teatBounds(int n) const {
  const Teat& teat = Teats.at(n - 1);
  const TeatRecord& t = currentAnimal_->teats.at(n - 1);
  const double w = t.w * sx_ * teat.image->xScale;
  return {teat.image->x - w / 2, teat.image->y, w, t.h * teat.image->yScale};
}

double GameScene::teatStretch(int n) const { return Teats.at(n - 1).image->yScale; }
bool GameScene::teatIsTouched(int n) const { return Teats.at(n - 1).isTouched; }
double GameScene::bucketMilkY() const { return bucketMilk_->y; }

void GameScene::releaseTeat(int n) {
  Teat& teat = Teats.at(n - 1);
  teat.firstTouch = 0;
  auto& tweens = app_.rt.tweens();
  Image* img = teat.image;
  // A teat let go under the pause menu bounces back at once rather than after the resume.
  const bool now = paused_;
  tweens.to(*img, scaleTo(0.95),
            {.time = 50,
             .onComplete =
                 [&tweens, now](engine::DisplayObject& o) {
                   tweens.to(o, scaleTo(1.05),
                             {.time = 40,
                              .onComplete =
                                  [&tweens, now](engine::DisplayObject& o2) {
                                    tweens.to(o2, scaleTo(1), {.time = 30, .runsWhilePaused = now});
                                  },
                              .runsWhilePaused = now});
                 },
             .runsWhilePaused = now});
  teat.isTouched = false;
}

// ---- Squirts and score ----

void GameScene::squirtMilk(int n) {
  Teat& teat = Teats.at(n - 1);
  auto& rt = app_.rt;
  const engine::Rect b = teatBounds(n);
  Image& squirt = *teat.squirt;
  rt.tweens().cancelAllOf(squirt);
  squirt.x = teat.image->x + teat.xoff;
  squirt.y = b.bottom() + teat.yoff;
  squirt.alpha = 1;
  rt.tweens().to(squirt, alphaTo(0), {.time = 100});
  if (app_.constants.soundOn()) {
    const bool first = rt.random().between(0, 1) == 1;
    rt.audio().play(first ? milkSound1_ : milkSound2_);
  }
  ++squirts_;
  bucketMilk_->y -= 1;
  updateBuckets();
  if (bucketMilk_->y <= bucketMilkTopY_) bucketMilk_->y = bucketMilkStartY_;
}

void GameScene::updateBuckets() {
  bucketsMilked_ += 0.1;
  bucketText_->setText(bucketLine(app_, bucketsMilked_));
  if (levelNeedsInit_) {
    initUdderLevel();
    levelNeedsInit_ = false;
  }
  lowerUdderLevel();
}

void GameScene::initUdderLevel() {
  const AnimalRecord& a = *currentAnimal_;
  setUdderLevel(a.milkLvL);
  // bucketsOfMilk / (1 / 45) with halves rounded up, in whole hundredths so that 1.10, 1.30
  // and 1.50 (exact halves) do not fall short through binary rounding.
  const long long hundredths = std::llround(a.bucketsOfMilk * 100);
  udderPortions_ = static_cast<int>((hundredths * 45 + 50) / 100);
  levelStep_ = 30.0 / *udderPortions_ * 20;
}

void GameScene::lowerUdderLevel() {
  const double full = currentAnimal_->milkLvL;
  if (udderLevel_ >= full && udderLevel_ <= 0) {
    setUdderLevel(udderLevel_ + levelStep_.value_or(0));
  } else {
    endRound();
  }
}

void GameScene::setUdderLevel(double level) {
  udderLevel_ = level;
  // The column runs from the level down to the image's bottom edge, 5 below its top; once the
  // level has sunk past that edge there is no milk left to show.
  const double column = std::max(0.0, 5 - level);
  insideUdderMilk_->yScale = column / 5;
  insideUdderMilk_->isVisible = column > 0;
}

// ---- End of the round ----

void GameScene::endRound() {
  auto& rt = app_.rt;
  gameIsRunning_ = false;
  spilledMilk_->toFront();
  // The lock goes to the animal this round played, whatever has named another since.
  auto& c = app_.constants;
  c.CURRENT_STAGE_PLAYED = currentAnimal_->id;
  c.CURRENT_STAGE_PLAYED_X = playedX_;
  c.CURRENT_STAGE_PLAYED_Y = playedY_;
  c.addToLockedTable();
  c.lockAnimalById(c.CURRENT_STAGE_PLAYED);
  removeAllMarkers();
  rt.tweens().to(*spilledMilk_, alphaTo(1), {.time = 250});
  rt.tweens().to(*spilledMilk_, alphaTo(0),
                 {.time = 250, .delay = 1000, .onComplete = [this](engine::DisplayObject&) {
                    showCoinPrompt();
                  }});
  if (!app_.constants.getCanEarn()) app_.constants.resetWatchCount();
}

void GameScene::showCoinPrompt() {
  auto& rt = app_.rt;
  gameOverViewCow_->isVisible = true;
  gameOverViewCow_->toFront();
  coinGlow_->start();
  rt.random().seed(static_cast<std::uint64_t>(rt.clock().epochSeconds()));
  // The server may send a minimum above its maximum: the draw then runs between the two.
  const long long a = std::llround(app_.constants.getPlayMin());
  const long long b = std::llround(app_.constants.getPlayMax());
  const long long lo = std::min(a, b), hi = std::max(a, b);
  roundCoins_ =
      static_cast<double>(rt.random().between(lo, hi)) * app_.constants.getMultiplier().value_or(1);
  app_.globals.doubleBank = roundCoins_ * 2;
  amountText_->setText(commaValue(roundCoins_));
}

void GameScene::doubleCoins() {
  auto& rt = app_.rt;
  if (!doublingRequested_ && !paidOut_ && app_.checkAdIsLoaded()) {
    rt.audio().stop(1);
    // The reward may arrive after the round was left (declined meanwhile): then it does nothing.
    app_.globals.onComplete = [this, watch = life().watch()] {
      if (engine::alive(watch)) creditDoubledCoins();
    };
    if (rt.ads().show(AD_TYPE)) {
      doublingRequested_ = true;
      return;
    }
    // The video went away between the check and the show: nothing was requested.
    app_.globals.onComplete = nullptr;
  }
  alertKeys(app_, "error", "video_error");
}

void GameScene::payOut(double amount) {
  const double balance = app_.user.giveUserCoins(amount);
  app_.api.updatePlayerCoins({{"amount", jsonNumber(balance)}}, {});
  app_.globals.prevCoins = amount;
  app_.globals.showDoubledScore = true;
  paidOut_ = true;
}

void GameScene::creditDoubledCoins() {
  if (paidOut_) return;
  app_.logEvent("User doubled coins");
  payOut(app_.globals.doubleBank);
  roundCoins_ = 0;
  app_.globals.doubleBank = 0;
  quitGame();
}

void GameScene::declineDoubling() {
  if (paidOut_) return;
  app_.logEvent("User didn't double coins");
  gameOverViewCow_->isVisible = false;
  payOut(app_.globals.doubleBank / 2);
  app_.rt.audio().stop(1);
  quitGame();
}

// ---- Pause menu and the way out ----

void GameScene::pauseGame() {
  if (!gameIsRunning_) return;
  app_.logEvent("User paused game");
  gameIsRunning_ = false;
  paused_ = true;
  pauseButton_->isVisible = false;
  resumeButton_->isVisible = true;
  app_.rt.tweens().pauseAll();
  pauseMenu_->toFront();
  pauseMenu_->isVisible = true;
}

void GameScene::resumeGame() {
  gameIsRunning_ = true;
  paused_ = false;
  app_.logEvent("User resumed game");
  pauseButton_->isVisible = true;
  resumeButton_->isVisible = false;
  app_.rt.tweens().resumeAll();
  pauseMenu_->isVisible = false;
}

void GameScene::toggleSound() {
  app::toggleSound(app_);
  showSwitches();
}

void GameScene::toggleMusic() {
  if (app::toggleMusic(app_)) playMusic();
  showSwitches();
}

void GameScene::quitGameFromPaused() {
  app_.logEvent("User quit game");
  quitGame();
}

void GameScene::quitGame() {
  // The round's sounds end as it is left: its removal waits for the end of the fade, by which
  // time the level select has started its own music.
  app_.rt.audio().stop();
  auto& scenes = app_.rt.scenes();
  const std::string self = name();
  scenes.gotoScene(scene::kLevelSelect,
                   {.effect = engine::TransitionEffect::Fade, .time = QUIT_FADE_MS});
  scenes.removeScene(self);
}

}  // namespace app
