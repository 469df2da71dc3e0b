#include "app/core/App.h"
#include "app/core/SceneRegistry.h"
#include "app/menus/Ui.h"
#include "app/prizes/EarnCoinsScene.h"
#include "app/prizes/SignUpScene.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app {

void registerPrizeScenes(App& app) {
  auto& scenes = runtime(app).scenes();
  scenes.define("EarnCoinsScene", [&app] { return std::make_unique<EarnCoinsScene>(app); });
  scenes.define("SignUpScene", [&app] { return std::make_unique<SignUpScene>(app); });
}

}  // namespace app
