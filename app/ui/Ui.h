#pragma once
// Small building blocks shared by the game's scenes (menus, round, prizes, photo): localised
// texts, the click sound, analytics actions, the game's alerts and display-object shorthands.
#include <functional>
#include <optional>
#include <string>

#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

// The localised text of a key.
std::string tr(App& app, const std::string& key);
// The localised text of a key, or `fallback` while no language table has the key.
std::string trOr(App& app, const std::string& key, const std::string& fallback);
// The localised form of a key for a count (its plural category in the current language) with
// every "%1" replaced by the comma-grouped count.
std::string trCount(App& app, const std::string& key, double count);
// `text` with every `what` replaced by `with` (placeholders such as "%1" in localised
// texts), the inserted text taken literally: a "%1" inside a name stays.
std::string replaceAll(std::string text, const std::string& what, const std::string& with);
// The click sound on channel 3, only while sound effects are on.
void playClick(App& app);
// The sound-effects switch: flips the setting (not yet written out), logs it, and clicks when
// sound comes on.
void toggleSound(App& app);
// The music switch: a click, the flipped setting (not yet written out), its log line, and the
// music channel stopped when music goes off. True when music is now on, for the caller to
// start its own stream.
bool toggleMusic(App& app);
// An analytics event of the game's one category.
void logAction(App& app, const std::string& action);
// An alert whose title, message and button are all localised keys; `done` runs when it is
// closed, unless `owner` has gone by then.
void alertKeys(App& app, const std::string& titleKey, const std::string& messageKey);
void alertKeys(App& app, const std::string& titleKey, const std::string& messageKey,
               engine::AlertDone done, engine::Owner owner);
// "x" followed by the comma-grouped amount.
std::string coinsText(App& app, double amount);
double balance(App& app);
// Starts a looping music stream on channel 1 when music is on and the channel is idle.
void startMusic(App& app, const std::string& path);
// The product web site's base address (ends in "/").
std::string siteUrl(App& app);
// True while an overlay scene is shown above the current scene.
bool overlayShown(App& app);

engine::Image& addImage(App& app, engine::Group& parent, const std::string& path, double w,
                        double h, double x, double y,
                        engine::RefPoint ref = engine::RefPoint::Center);
engine::Text& addText(App& app, engine::Group& parent, const std::string& text,
                      const std::string& font, double size, engine::Color color, double width = 0,
                      engine::TextAlign align = engine::TextAlign::Left);
// A text that keeps within a box of boxW by boxH units (0: unbounded that way): a plate's or a
// title's label, a text from the server in its area. It shrinks, then wraps, then ends in an
// ellipsis (engine::TextFit); the box is centred on the text's anchor point.
engine::Text& addFitText(App& app, engine::Group& parent, const std::string& text,
                         const std::string& font, double size, engine::Color color, double boxW,
                         double boxH, engine::TextAlign align = engine::TextAlign::Center);
// The height of `lines` lines of text in `font` at `size`: a fit box's height that holds them at
// full size.
double linesHeight(App& app, const std::string& font, double size, int lines = 1);
engine::Button& addButton(App& app, engine::Group& parent, engine::ButtonOptions opts);

using ButtonAction = std::function<void(const engine::ButtonEvent&)>;

// A button drawn by its two pictures alone, no label.
struct ImageButtonOptions {
  std::string id;
  std::string file;
  std::string pressedFile;
  double width = 0, height = 0;
  // Where the button's centre goes (or, given `ref`, that point of it: a button's own anchor is
  // its centre, left alone unless asked).
  double x = 0, y = 0;
  ButtonAction onRelease = {};
  std::optional<engine::RefPoint> ref = std::nullopt;
};
engine::Button& addImageButton(App& app, engine::Group& parent, ImageButtonOptions opts);
// A button all but invisible, centred at x, y, so that a label or a band takes taps on its
// whole area.
engine::Button& addTouchArea(App& app, engine::Group& parent, const std::string& id, double w,
                             double h, double x, double y, ButtonAction onRelease);
// The arrow at the top left: a click, then `beforeLeaving`, then the fade to the main menu.
engine::Button& addBackButton(App& app, engine::Group& parent,
                              std::function<void()> beforeLeaving = {});
// The same arrow in the same place, doing only `onRelease` (no click): for scenes whose way
// back is not the main menu.
engine::Button& addBackArrow(App& app, engine::Group& parent, ButtonAction onRelease);
engine::Button& addProfileButton(App& app, engine::Group& parent, double x, double y,
                                 ButtonAction onRelease);
// Puts the registration form over the current scene.
void showSignUp(App& app);
// A button's onEvent that takes every touch phase, clicks at each lift and runs `action` only
// when the finger lifted inside the button.
std::function<bool(const engine::ButtonEvent&)> clickWhenLiftedInside(App& app,
                                                                      ButtonAction action);
// Whether a touch ended inside the object's bounds on screen.
bool endedInside(const engine::DisplayObject& obj, const engine::TouchEvent& touch);

}  // namespace app
