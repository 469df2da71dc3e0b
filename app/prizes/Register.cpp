#include "app/core/SceneRegistry.h"

namespace app {
// Scenes of this subsystem are registered here as they are written.
void registerPrizeScenes(App&) {}
}  // namespace app
