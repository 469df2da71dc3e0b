#include "app/menus/MainMenuScene.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "app/core/App.h"
#include "app/photo/Names.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/anim/Timers.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/display/TextSize.h"
#include "engine/scene/Scene.h"
#include "engine/util/Clock.h"
#include "engine/util/Random.h"

namespace app {
namespace {

constexpr const char* kMenuMusic = "sounds/intro.wav";
// The largest label size, and the size at which fitBandLabel takes its first measurements.
constexpr double kBandFont = 45;
constexpr const char* kBoldSystemFont = "Helvetica-Bold";
// How long a splash lives on the stage before it is taken away.
constexpr double kSplashLifeMs = 2500;

struct Band {
  const char* picture;
  const char* pressedPicture;
  double pictureWidth;
  const char* label;
  bool pictureLeft;
};

constexpr Band kBands[] = {
    {"graphics/milk-barn.png", "graphics/milk-barnPressed.png", 203, "Play Game", true},
    {"graphics/frothify.png", "graphics/frothifyPressed.png", 174, "Frothify", false},
    {"graphics/videos.png", "graphics/videosPressed.png", 160, "Earn Coins", true},
    {"graphics/store.png", "graphics/storePressed.png", 171, "Store", false},
};

// Gap between a band's label and its picture.
constexpr double kLabelGap = 6;

// The band label's text and size that fit `room` by `tallest` units at the largest size up to
// kBandFont: on one line, or broken at a space onto two lines when that leaves it larger (long
// labels in some languages would otherwise shrink to a third of the band).
std::pair<std::string, double> fitBandLabel(engine::Assets& assets, double pixelScale,
                                            const std::string& text, double room, double tallest) {
  auto measure = [&](const std::string& t, double size) {
    const auto l = engine::measureText(
        assets, engine::TextOptions{.text = t, .font = kBoldSystemFont, .size = size}, pixelScale);
    return std::pair{l.width, l.height};
  };
  auto scaleFor = [&](const std::string& t) {
    const auto [lw, lh] = measure(t, kBandFont);
    if (lw <= 0 || lh <= 0) return 1.0;
    return std::min({1.0, room / lw, tallest / lh});
  };
  std::string best = text;
  double bestScale = scaleFor(text);
  for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
    const std::string twoLines = text.substr(0, at) + "\n" + text.substr(at + 1);
    if (const double k = scaleFor(twoLines); k > bestScale + 1e-9) {
      best = twoLines;
      bestScale = k;
    }
  }
  // Glyph metrics do not scale exactly with the size: step down until it really fits.
  double size = std::floor(kBandFont * bestScale);
  for (; size > 8; --size) {
    const auto [lw, lh] = measure(best, size);
    if (lw <= room && lh <= tallest) break;
  }
  return {best, size};
}

}  // namespace

void showMilkSplash(App& app, double x, double y) {
  auto& rt = app.rt;
  auto& splash = rt.stage().add<engine::Emitter>(rt.assets(), "milk-splash.json");
  splash.name = "milkSplash";
  splash.x = x;
  splash.y = y;
  splash.start();
  splash.after(kSplashLifeMs, [&splash](int) { splash.removeSelf(); });
}

void MainMenuScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  logAction(app_, "On main menu scene");
  rt.random().seed(static_cast<std::uint64_t>(rt.clock().epochSeconds()));

  const double w = rt.content().width, h = rt.content().height;
  addImage(app_, view, "graphics/bg.jpg", w, h, 0, 0, engine::RefPoint::TopLeft);
  // Help: a small label in the top-right corner on a tag of its own, the tag 5 larger than the
  // text each way, so it hangs from the corner; the tag is the button and shows when pressed.
  const std::string helpText = tr(app_, "help");
  const auto helpSize = engine::measureText(
      rt.assets(), engine::TextOptions{.text = helpText, .font = app_.launch.gameFont, .size = 16},
      rt.content().pixelScale);
  const double tagW = helpSize.width + 10, tagH = helpSize.height + 10;
  buildBands(view, tagH);
  buildBottomRow(view);
  auto& help = addButton(app_, view,
                         {.id = "help",
                          .defaultFile = "graphics/helpTag.png",
                          .overFile = "graphics/helpTagPressed.png",
                          .width = tagW,
                          .height = tagH,
                          .label = helpText,
                          .font = app_.launch.gameFont,
                          .fontSize = 16,
                          .labelColor = {0, 0, 0, 255},
                          .labelOverColor = {0, 0, 0, 255},
                          // The label as measured: the tag is made to fit it, not it the tag.
                          .labelFit = {.width = helpSize.width + 1, .height = helpSize.height + 1},
                          .onRelease = [this](const engine::ButtonEvent&) {
                            app_.rt.scenes().showOverlay(scene::kHelpOverlay);
                            app_.constants.setIsFirstLoad(false);
                          }});
  help.x = w - tagW / 2;
  help.y = tagH / 2;

  showSwitches();
  startMusic(app_, kMenuMusic);

  if (app_.constants.getIsFirstLoad()) {
    rt.scenes().showOverlay(
        kHelp, HelpParams{}, {}, [this](const HelpClosed&) { showSignUp(app_); }, owner());
    app_.constants.setIsFirstLoad(false);
  }
}

void MainMenuScene::buildBands(engine::Group& view, double tagBottom) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const double r = 145 * (h / 667);
  for (int i = 0; i < 4; ++i) {
    const Band& band = kBands[i];
    const double top = i == 0 ? 25 : i * r;
    const double bottom = (i + 1) * r;
    const double cy = (top + bottom) / 2;
    // While a finger holds the band it looks pushed in: a shaded strip and the picture sunk.
    auto& shade = addImage(app_, view, "graphics/bandPressed.png", w, bottom - top, w / 2, cy);
    shade.name = "band" + std::to_string(i + 1) + "Shade";
    auto& pic =
        addImage(app_, view, band.picture, band.pictureWidth, 100, 0, cy,
                 band.pictureLeft ? engine::RefPoint::CenterLeft : engine::RefPoint::CenterRight);
    pic.x = band.pictureLeft ? 0 : w;
    auto& sunk =
        addImage(app_, view, band.pressedPicture, band.pictureWidth, 100, pic.x, cy,
                 band.pictureLeft ? engine::RefPoint::CenterLeft : engine::RefPoint::CenterRight);
    sunk.name = "band" + std::to_string(i + 1) + "Pressed";
    pressed_[i] = {&shade, &pic, &sunk};
    showBandPressed(i, false);
    // The label keeps to the band's free side, clear of the picture, in every language; the
    // first band's right side starts below the help tag hanging from the corner.
    const double labelTop = band.pictureLeft && i == 0 ? std::max(top + 2, tagBottom + 1) : top + 2;
    const double labelY = (labelTop + bottom - 2) / 2;
    const auto [text, size] =
        fitBandLabel(rt.assets(), rt.content().pixelScale, tr(app_, band.label),
                     w - 10 - band.pictureWidth - kLabelGap, bottom - 2 - labelTop);
    // A soft shadow keeps the white label readable over the pictures and the sky.
    for (int layer = 0; layer < 2; ++layer) {
      auto& label =
          addText(app_, view, text, kBoldSystemFont, size,
                  layer == 0 ? engine::Color{40, 30, 20, 255} : engine::Color{255, 255, 255, 255},
                  0, band.pictureLeft ? engine::TextAlign::Right : engine::TextAlign::Left);
      label.name = std::string("bandLabel") + std::to_string(i + 1);
      label.setReferencePoint(band.pictureLeft ? engine::RefPoint::CenterRight
                                               : engine::RefPoint::CenterLeft);
      label.x = (band.pictureLeft ? w - 10 : 10) + (layer == 0 ? 2 : 0);
      label.y = labelY + (layer == 0 ? 2 : 0);
      if (layer == 0) label.alpha = 0.6;
    }
    auto& area = addButton(
        app_, view,
        {.id = "band" + std::to_string(i + 1),
         .defaultFile = "graphics/white-box.png",
         .overFile = "graphics/white-box.png",
         .width = w,
         .height = bottom - top,
         .label = "",
         .font = "",
         .onRelease = [this, i](const engine::ButtonEvent& ev) { onBand(i + 1, ev.touch.pos); },
         .onEvent =
             [this, i](const engine::ButtonEvent& ev) {
               using engine::TouchPhase;
               const auto phase = ev.touch.phase;
               const bool held = (phase == TouchPhase::Began || phase == TouchPhase::Moved) &&
                                 !overlayShown(app_) && ev.touch.target &&
                                 endedInside(*ev.touch.target, ev.touch);
               showBandPressed(i, held);
               return true;
             }});
    area.x = w / 2;
    area.y = cy;
    // Not zero: an invisible object takes no touches.
    area.alpha = 0.01;
    addImage(app_, view, "graphics/bar-seperator.png", w, 15, w / 2, bottom);
  }
}

void MainMenuScene::showBandPressed(int band, bool held) {
  const BandLook& look = pressed_[band];
  if (!look.shade) return;
  look.shade->isVisible = held;
  look.pressed->isVisible = held;
  look.picture->isVisible = !held;
}

void MainMenuScene::buildBottomRow(engine::Group& view) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  const double row = h - 50;
  auto makeSwitch = [&](const std::string& id, const char* file, const char* pressed, double x) {
    auto& b = addButton(
        app_, view,
        {.id = id,
         .defaultFile = file,
         .overFile = pressed,
         .width = 30,
         .height = 30,
         .label = "",
         .font = "",
         .onEvent = [this](const engine::ButtonEvent& ev) {
           const auto phase = ev.touch.phase;
           if (phase != engine::TouchPhase::Ended && phase != engine::TouchPhase::Cancelled)
             return true;
           if (overlayShown(app_) || !ev.touch.target) return true;
           if (!endedInside(*ev.touch.target, ev.touch)) return true;
           onSwitch(ev.id);
           return true;
         }});
    b.x = x;
    b.y = row;
    return &b;
  };
  soundOn_ = makeSwitch("sound", "graphics/toggleSoundsOn.png",
                        "graphics/toggleSoundsButtonPressed.png", 25);
  soundOff_ = makeSwitch("sound", "graphics/toggleSoundsOff.png",
                         "graphics/toggleSoundsButtonPressed.png", 25);
  musicOn_ = makeSwitch("music", "graphics/toggleMusicOn.png",
                        "graphics/toggleMusicButtonPressed.png", 65);
  musicOff_ = makeSwitch("music", "graphics/toggleMusicOff.png",
                         "graphics/toggleMusicButtonPressed.png", 65);

  addImage(app_, view, "graphics/marketStuff/coins-wallet.png", 50, 34, 90, row,
           engine::RefPoint::CenterLeft);
  auto& coins = addText(app_, view, coinsText(app_, balance(app_)), app_.launch.gameFont, 24,
                        {255, 255, 255, 255});
  coins.name = "menuCoins";
  coins.setReferencePoint(engine::RefPoint::CenterLeft);
  coins.x = 145;
  coins.y = row;

  addProfileButton(app_, view, w - 30, row, [this](const engine::ButtonEvent&) {
    if (overlayShown(app_)) return;
    showSignUp(app_);
    logAction(app_, "Showing registration overlay");
  });
}

// Reads the settings afresh instead of flipping the pictures, so the buttons agree with the stored
// state whatever changed it.
void MainMenuScene::showSwitches() {
  const bool sound = app_.constants.soundOn();
  const bool music = app_.constants.musicOn();
  soundOn_->isVisible = sound;
  soundOff_->isVisible = !sound;
  musicOn_->isVisible = music;
  musicOff_->isVisible = !music;
}

// Changes the setting first and redraws afterwards, since showSwitches reads the new state. The
// menu track is started again only when toggleMusic returns true.
void MainMenuScene::onSwitch(const std::string& id) {
  if (id == "sound")
    toggleSound(app_);
  else if (toggleMusic(app_))
    startMusic(app_, kMenuMusic);
  showSwitches();
  app_.constants.setSettings();
}

void MainMenuScene::leaveTo(const std::string& scene) {
  // Set before the change of scene, so a second band tap during the 100 ms delay and 200 ms fade
  // cannot start another one, and hide knows that the menu is being left.
  leaving_ = true;
  app_.rt.scenes().gotoScene(scene,
                             {.effect = engine::TransitionEffect::Fade, .time = 200, .delay = 100});
}

void MainMenuScene::hide(engine::ScenePhase phase) {
  // Leaving the menu always discards it, so every visit builds it afresh.
  if (phase == engine::ScenePhase::Did && leaving_) app_.rt.scenes().removeScene(name());
}

void MainMenuScene::onBand(int band, engine::Point at) {
  // The touch areas stay in place beneath an overlay and during the fade, so both states are
  // checked here.
  if (overlayShown(app_) || leaving_) return;
  switch (band) {
    case 1:
      showMilkSplash(app_, at.x, at.y);
      logAction(app_, "Milk menu item selected");
      leaveTo(scene::kLevelSelect);
      playClick(app_);
      break;
    case 2:
      playClick(app_);
      showMilkSplash(app_, at.x, at.y);
      logAction(app_, "Frothify menu item selected");
      // The photo scenes belong to the director, so this does not go through leaveTo and leaving_
      // stays false.
      app_.rt.director().gotoScene(photo::kHomeScene, engine::SlideEffect::Fade, 200);
      break;
    case 3:
      // With no video loaded the player gets a message and stays here. leaving_ has not been set,
      // so the band can be tapped again.
      if (!app_.checkAdIsLoaded()) {
        alertKeys(app_, "error", "video_error");
        return;
      }
      playClick(app_);
      showMilkSplash(app_, at.x, at.y);
      logAction(app_, "Earn menu item selected");
      leaveTo(scene::kEarnCoins);
      break;
    case 4:
      playClick(app_);
      logAction(app_, "Store menu item selected");
      leaveTo(scene::kStore);
      showMilkSplash(app_, at.x, at.y);
      break;
  }
}

void HelpOverlayScene::create(engine::Group& view, const engine::SceneParams&) {
  auto& rt = app_.rt;
  const double w = rt.content().width, h = rt.content().height;
  addImage(app_, view, "graphics/help.jpg", w, h, 0, 0, engine::RefPoint::TopLeft);
  buildTexts(view);
  addImageButton(app_, view,
                 {.id = "helpClose",
                  .file = "graphics/Sure_cancel.png",
                  .pressedFile = "graphics/Sure_cancelPushed.png",
                  .width = 48,
                  .height = 51,
                  .x = w - 25,
                  .y = 25,
                  .onRelease = [this](const engine::ButtonEvent&) {
                    // Hidden first: what the opener opens next replaces it.
                    app_.rt.scenes().hideOverlay();
                    answer(HelpClosed{});
                  }});
}

void HelpOverlayScene::buildTexts(engine::Group& view) {
  // The picture is drawn for 320 by 480 and stretched to the content area; its title bar and
  // cards carry no words, so the texts go over it here, in the player's language and at the
  // screen's resolution.
  const double w = app_.rt.content().width, h = app_.rt.content().height;
  const double sx = w / 320, sy = h / 480;
  const auto& font = app_.launch.gameFont;
  // The title on the wooden bar, clear of the close button; a dark shadow keeps it readable.
  const double titleW = w - 50 - 6 - 24 * sx;
  for (int layer = 0; layer < 2; ++layer) {
    auto& title =
        addFitText(app_, view, tr(app_, "help_title"), font, 24,
                   layer == 0 ? engine::Color{125, 78, 36, 255} : engine::Color{255, 255, 255, 255},
                   titleW, 52 * sy - 8, engine::TextAlign::Left);
    title.name = "helpTitle";
    title.setReferencePoint(engine::RefPoint::CenterLeft);
    title.x = 24 * sx + (layer == 0 ? 1.5 : 0);
    title.y = 26 * sy + (layer == 0 ? 1.5 : 0);
  }
  // Each card: a heading and a line under it, in the column right of the card's picture.
  constexpr double kCardTops[] = {66, 168, 270, 372};
  const double left = 116 * sx, columnW = (310 - 116 - 8) * sx;
  for (int i = 0; i < 4; ++i) {
    const double top = kCardTops[i] * sy, cardH = 96 * sy;
    const std::string key = "help_step" + std::to_string(i + 1);
    auto& heading = addFitText(app_, view, tr(app_, key), font, 15.5, {74, 50, 38, 255}, columnW,
                               cardH * 0.45, engine::TextAlign::Left);
    heading.name = key;
    heading.setReferencePoint(engine::RefPoint::BottomLeft);
    heading.x = left;
    heading.y = top + cardH * 0.5;
    auto& more = addFitText(app_, view, tr(app_, key + "_more"), "", 12.5, {138, 106, 79, 255},
                            columnW, cardH * 0.4, engine::TextAlign::Left);
    more.name = key + "_more";
    more.setReferencePoint(engine::RefPoint::TopLeft);
    more.x = left;
    more.y = top + cardH * 0.5 + 2;
  }
}

}  // namespace app
