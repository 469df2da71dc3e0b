#pragma once
// The round's pause menu: the sound and music switches (each press saved at once) and the home
// button that leaves the round. Hidden until shown.
#include <functional>

#include "app/game/RoundView.h"
#include "engine/display/Objects.h"
#include "engine/widget/Widgets.h"

namespace app {

struct App;

class PauseMenu {
 public:
  // `onMusicOn` starts the round's music again; `onHome` leaves the round.
  PauseMenu(App& app, std::function<void()> onMusicOn, std::function<void()> onHome);

  // Built between the round's spill and its badge.
  void build(engine::Group& view, const RoundLayout& layout);
  // Over everything below the badge.
  void show();
  void hide();

 private:
  void toggleSound();
  void toggleMusic();
  void showSwitches();

  App& app_;
  std::function<void()> onMusicOn_, onHome_;
  engine::Group* menu_ = nullptr;
  engine::Button* musicOn_ = nullptr;
  engine::Button* musicOff_ = nullptr;
  engine::Button* soundOn_ = nullptr;
  engine::Button* soundOff_ = nullptr;
};

}  // namespace app
