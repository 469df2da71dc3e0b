#include "app/core/App.h"
#include "app/core/SceneRegistry.h"
#include "app/menus/LevelSelectScene.h"
#include "app/menus/LoadingScene.h"
#include "app/menus/MainMenuScene.h"
#include "app/menus/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app {

void registerMenuScenes(App& app) {
  auto& scenes = runtime(app).scenes();
  scenes.define("sceneLoading", [&app] { return std::make_unique<LoadingScene>(app); });
  scenes.define("MainMenuScene", [&app] { return std::make_unique<MainMenuScene>(app); });
  scenes.define("sceneHelpOverlay", [&app] { return std::make_unique<HelpOverlayScene>(app); });
  scenes.define("LevelSelectScene", [&app] { return std::make_unique<LevelSelectScene>(app); });
  scenes.define("refresh", [&app] { return std::make_unique<RefreshScene>(app); });
}

}  // namespace app
