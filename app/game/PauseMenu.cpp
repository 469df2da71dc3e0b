/*
 * Shows the sound and music settings as two pairs of buttons, each pair stacked on one spot with
 * one of the two visible. A press flips the setting, redraws the switches from the stored settings
 * and then saves them. The menu keeps no copy of the settings, so the constants remain the one
 * source for what is shown. It must be built before it is shown or hidden.
 */
#include "app/game/PauseMenu.h"

#include "app/core/App.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"

namespace app {

using engine::Button;
using engine::ButtonEvent;
using engine::Image;
using engine::ImageOptions;

PauseMenu::PauseMenu(App& app, std::function<void()> onMusicOn, std::function<void()> onHome)
    : app_(app), onMusicOn_(std::move(onMusicOn)), onHome_(std::move(onHome)) {}

void PauseMenu::build(engine::Group& view, const RoundLayout& layout) {
  auto& rt = app_.rt;
  const double cx = layout.width / 2, cy = layout.height / 2;
  menu_ = &view.add<engine::Group>();
  menu_->name = "pauseMenu";
  Image& bg = menu_->add<Image>(
      rt.assets(), ImageOptions{.path = "graphics/pauseBG.png", .width = 320, .height = 400});
  bg.x = cx;
  bg.y = cy + 30;
  // The local names are captured by reference, which is fine while building; the release handler
  // outlives this call and so captures just the menu itself.
  auto toggle = [&](const char* id, const char* file, const char* pressed, double x) -> Button& {
    Button& b = addImageButton(app_, *menu_,
                               {.id = id,
                                .file = file,
                                .pressedFile = pressed,
                                .width = 40,
                                .height = 40,
                                .x = x,
                                .y = cy + 160,
                                .onRelease = [this](const ButtonEvent& e) {
                                  // The on and off buttons of a pair share an id, so the handler
                                  // learns which setting to flip, not which picture was pressed.
                                  if (e.id == "sound")
                                    toggleSound();
                                  else
                                    toggleMusic();
                                  // Saved after the flip, so the new value is what gets written.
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
  // Needs all four buttons, so it follows the last of them.
  showSwitches();
  Button& home = addImageButton(app_, *menu_,
                                {.id = "home",
                                 .file = "graphics/home.png",
                                 .pressedFile = "graphics/home_over.png",
                                 .width = 75,
                                 .height = 75,
                                 .x = cx,
                                 .y = cy,
                                 .onRelease = [this](const ButtonEvent&) { onHome_(); }});
  home.name = "homeButton";
  menu_->isVisible = false;
}

void PauseMenu::show() {
  menu_->toFront();
  menu_->isVisible = true;
}

void PauseMenu::hide() { menu_->isVisible = false; }

void PauseMenu::showSwitches() {
  const bool sound = app_.constants.soundOn(), music = app_.constants.musicOn();
  soundOn_->isVisible = sound;
  soundOff_->isVisible = !sound;
  musicOn_->isVisible = music;
  musicOff_->isVisible = !music;
}

void PauseMenu::toggleSound() {
  // The qualifier picks the free function; the bare name would find this method.
  app::toggleSound(app_);
  showSwitches();
}

void PauseMenu::toggleMusic() {
  // True means music has just been switched on, and the round's music then has to be started
  // again.
  if (app::toggleMusic(app_)) onMusicOn_();
  showSwitches();
}

}  // namespace app
