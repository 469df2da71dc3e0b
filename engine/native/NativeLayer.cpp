/*
 * Wires the native services to one shared layer and gives their views a turn each frame.
 */
#include "NativeLayer.h"

namespace engine {

// The empty samples path outside the simulator turns sample placing off. browser_ must stay
// declared before shareSheet_, which is given a reference to it.
NativeLayer::NativeLayer(Group& layer, Assets& assets, const ContentArea& content, const Dirs& dirs,
                         const Clock& clock, Console& console, bool windowed, bool simulator)
    : browser_(console, windowed),
      alerts_(layer, assets, content),
      indicator_(layer, content, clock),
      picker_(layer, assets, content, dirs.pictures, dirs.caches,
              simulator ? dirs.resources / "sample-pictures" : std::filesystem::path()),
      gallery_(dirs.pictures, console),
      shareSheet_(layer, assets, content, browser_) {}

void NativeLayer::update() {
  alerts_.keepOnTop();
  indicator_.update();
}

}  // namespace engine
