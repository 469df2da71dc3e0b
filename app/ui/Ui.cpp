/*
 * Turns localisation keys into display text, plays the click and music, flips the sound settings
 * and builds display objects inside a group the caller supplies. Nothing is kept here between
 * calls: settings, wallet, language tables and the runtime are all reached through the App passed
 * in. The button helpers are layered, the back button resting on the arrow, the arrow on the image
 * button and that on addButton, which does the actual adding. Some callbacks made here hold the
 * App by reference, so it has to outlive them. Channel 1 carries music and channel 3 clicks, which
 * lets one stop without cutting the other.
 */
#include "app/ui/Ui.h"

#include "app/core/App.h"
#include "app/ui/SceneNames.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/display/TextSize.h"
#include "engine/scene/Scene.h"

namespace app {

std::string tr(App& app, const std::string& key) { return app.getLingwickString(key); }

// A key counts as missing when its text equals what deriveTextFromKey makes of it, so a table
// entry with exactly that wording gives way to the fallback too.
std::string trOr(App& app, const std::string& key, const std::string& fallback) {
  std::string text = tr(app, key);
  return text == deriveTextFromKey(key) ? fallback : text;
}

std::string trCount(App& app, const std::string& key, double count) {
  // Without a plural form for this count the key's plain text is used, and its "%1" is filled in
  // the same way.
  const std::string form = app.lingwick.getPlural(key, count).value_or(tr(app, key));
  return replaceAll(form, "%1", commaValue(count));
}

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
  // An empty search string matches at every position, so the loop below would never reach npos.
  if (what.empty()) return text;
  // The search resumes after the inserted text. Replacing "%1" by "a%1" in "%1 and %1" first gives
  // "a%1 and %1", then looks on from index 3, finds the next match at 8 and ends with "a%1 and
  // a%1".
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

void playClick(App& app) {
  if (!app.constants.soundOn()) return;
  app.rt.audio().play(app.constants.clickSound, {.channel = 3, .loops = 0});
}

void logAction(App& app, const std::string& action) { app.logEvent(action); }

void toggleSound(App& app) {
  auto& c = app.constants;
  const bool on = !c.soundOn();
  // Stored before the click, because playClick reads this setting and would stay silent while it
  // is still off.
  c.setSoundOn(on);
  if (on) playClick(app);
  logAction(app, on ? "Toggle sound on" : "Toggle sound off");
}

bool toggleMusic(App& app) {
  auto& c = app.constants;
  // Depends on the sound-effects setting, not on the music one, so it can be heard when music is
  // being switched off.
  playClick(app);
  const bool on = !c.musicOn();
  c.setMusicOn(on);
  logAction(app, on ? "Toggle music on" : "Toggle music off");
  if (!on) app.rt.audio().stop(1);
  return on;
}

void alertKeys(App& app, const std::string& titleKey, const std::string& messageKey) {
  app.rt.native().showAlert(
      {.title = tr(app, titleKey), .message = tr(app, messageKey), .buttons = {tr(app, "ok")}});
}

void alertKeys(App& app, const std::string& titleKey, const std::string& messageKey,
               engine::AlertDone done, engine::Owner owner) {
  app.rt.native().showAlert(
      {.title = tr(app, titleKey), .message = tr(app, messageKey), .buttons = {tr(app, "ok")}},
      std::move(done), std::move(owner));
}

// The App is not consulted; an amount of 1500 gives "x1,500".
std::string coinsText(App&, double amount) { return "x" + commaValue(amount); }

double balance(App& app) { return app.wallet.balance(); }

void startMusic(App& app, const std::string& path) {
  auto& audio = app.rt.audio();
  // Tested before the stream is loaded, so nothing is opened in vain. A busy channel keeps its
  // current track even when `path` names another one.
  if (!app.constants.musicOn() || audio.isActive(1)) return;
  audio.play(audio.loadStream(path), {.channel = 1, .loops = -1});
}

std::string siteUrl(App& app) { return app.setting("SITE_URL"); }

bool overlayShown(App& app) { return app.rt.scenes().overlayName().has_value(); }

engine::Image& addImage(App& app, engine::Group& parent, const std::string& path, double w,
                        double h, double x, double y, engine::RefPoint ref) {
  auto& image = parent.add<engine::Image>(
      app.rt.assets(), engine::ImageOptions{.path = path, .width = w, .height = h});
  // This is the point of the picture that x and y place: with the default Center they give its
  // middle, with TopLeft its corner.
  image.setReferencePoint(ref);
  image.x = x;
  image.y = y;
  return image;
}

// Sets no position; the caller places the text through the returned reference.
engine::Text& addText(App& app, engine::Group& parent, const std::string& text,
                      const std::string& font, double size, engine::Color color, double width,
                      engine::TextAlign align) {
  return parent.add<engine::Text>(app.rt.assets(), engine::TextOptions{.text = text,
                                                                       .font = font,
                                                                       .size = size,
                                                                       .color = color,
                                                                       .width = width,
                                                                       .align = align});
}

engine::Text& addFitText(App& app, engine::Group& parent, const std::string& text,
                         const std::string& font, double size, engine::Color color, double boxW,
                         double boxH, engine::TextAlign align) {
  // The box goes into `fit` while `width` keeps its default, unlike in addText.
  return parent.add<engine::Text>(app.rt.assets(),
                                  engine::TextOptions{.text = text,
                                                      .font = font,
                                                      .size = size,
                                                      .color = color,
                                                      .align = align,
                                                      .fit = {.width = boxW, .height = boxH}});
}

double linesHeight(App& app, const std::string& font, double size, int lines) {
  // Measures a real block of text, "A\nA\nA" for three lines, so the spacing between lines is
  // counted as the engine lays it out. The first line is there from the start, so a count of zero
  // or less measures as one line.
  std::string text = "A";
  for (int i = 1; i < lines; ++i) text += "\nA";
  return engine::measureText(app.rt.assets(),
                             engine::TextOptions{.text = text, .font = font, .size = size},
                             app.rt.content().pixelScale)
      .height;
}

engine::Button& addButton(App& app, engine::Group& parent, engine::ButtonOptions opts) {
  auto& button = parent.add<engine::Button>(app.rt, std::move(opts));
  // The id is read back from the button because `opts` has been moved from by now.
  button.name = button.id();
  return button;
}

engine::Button& addImageButton(App& app, engine::Group& parent, ImageButtonOptions opts) {
  auto& button = addButton(app, parent,
                           {.id = opts.id,
                            .defaultFile = opts.file,
                            .overFile = opts.pressedFile,
                            .width = opts.width,
                            .height = opts.height,
                            .label = "",
                            .font = "",
                            .onRelease = std::move(opts.onRelease)});
  // Without `ref` the anchor is left as the button made it, and x and y then place its centre.
  if (opts.ref) button.setReferencePoint(*opts.ref);
  button.x = opts.x;
  button.y = opts.y;
  return button;
}

engine::Button& addTouchArea(App& app, engine::Group& parent, const std::string& id, double w,
                             double h, double x, double y, ButtonAction onRelease) {
  // One picture serves both states, so pressing swaps in nothing different.
  auto& area = addImageButton(app, parent,
                              {.id = id,
                               .file = "graphics/white-box.png",
                               .pressedFile = "graphics/white-box.png",
                               .width = w,
                               .height = h,
                               .x = x,
                               .y = y,
                               .onRelease = std::move(onRelease)});
  // Not zero: an invisible object takes no touches.
  area.alpha = 0.01;
  return area;
}

engine::Button& addBackArrow(App& app, engine::Group& parent, ButtonAction onRelease) {
  // The position is that of the centre: x is 5 + 32.5 = 37.5, which leaves a margin of 5 units at
  // the left, and y of 35 puts the top edge at 35 - 25.025 = 9.975.
  return addImageButton(app, parent,
                        {.id = "back",
                         .file = "Buttons/ArrowButton.png",
                         .pressedFile = "Buttons/ArrowButtonPushed.png",
                         .width = 65,
                         .height = 50.05,
                         .x = 5 + 65 / 2.0,
                         .y = 35,
                         .onRelease = std::move(onRelease)});
}

engine::Button& addBackButton(App& app, engine::Group& parent,
                              std::function<void()> beforeLeaving) {
  return addBackArrow(
      app, parent, [&app, beforeLeaving = std::move(beforeLeaving)](const engine::ButtonEvent&) {
        playClick(app);
        // The default argument is an empty function, and calling one throws. The hook runs before
        // the scene change is requested, so it can still work with the scene being left.
        if (beforeLeaving) beforeLeaving();
        app.rt.scenes().gotoScene(scene::kMainMenu,
                                  {.effect = engine::TransitionEffect::Fade, .time = 200});
      });
}

engine::Button& addProfileButton(App& app, engine::Group& parent, double x, double y,
                                 ButtonAction onRelease) {
  // Plays no click of its own; a caller that wants one plays it in `onRelease`.
  return addImageButton(app, parent,
                        {.id = "profile",
                         .file = "graphics/profileButton.png",
                         .pressedFile = "graphics/profileButtonPressed.png",
                         .width = 50,
                         .height = 50,
                         .x = x,
                         .y = y,
                         .onRelease = std::move(onRelease)});
}

void showSignUp(App& app) {
  app.rt.scenes().showOverlay(
      scene::kSignUp, {.isModal = true, .effect = engine::TransitionEffect::Fade, .time = 400});
}

// `action` must not be empty, since it is called without a check. The returned function owns its
// copy of the action but only refers to the App.
std::function<bool(const engine::ButtonEvent&)> clickWhenLiftedInside(App& app,
                                                                      ButtonAction action) {
  return [&app, action = std::move(action)](const engine::ButtonEvent& ev) {
    // Other phases are reported as handled without a click or an action.
    if (ev.touch.phase != engine::TouchPhase::Ended) return true;
    playClick(app);
    // The click has already sounded by now, so a lift outside is heard but does nothing more. A
    // lift without a target is treated the same way.
    if (ev.touch.target && endedInside(*ev.touch.target, ev.touch)) action(ev);
    return true;
  };
}

bool endedInside(const engine::DisplayObject& obj, const engine::TouchEvent& touch) {
  // Compares against the object's bounds rather than its drawn shape, so a transparent corner of a
  // picture counts as inside.
  return obj.contentBounds().contains(touch.pos);
}

}  // namespace app
