/*
 * Gives the scene manager a factory for each menu scene, so that it can build one by name.
 */
#include "app/core/App.h"
#include "app/core/SceneRegistry.h"
#include "app/menus/LevelSelectScene.h"
#include "app/menus/LoadingScene.h"
#include "app/menus/MainMenuScene.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app {

void registerMenuScenes(App& app) {
  auto& scenes = app.rt.scenes();
  // The lambdas hold a reference to the App itself, not to this function's parameter, so they stay
  // valid after the return for as long as the App lives.
  scenes.define(scene::kLoading, [&app] { return std::make_unique<LoadingScene>(app); });
  scenes.define(scene::kMainMenu, [&app] { return std::make_unique<MainMenuScene>(app); });
  scenes.define(scene::kHelpOverlay, [&app] { return std::make_unique<HelpOverlayScene>(app); });
  scenes.define(scene::kLevelSelect, [&app] { return std::make_unique<LevelSelectScene>(app); });
}

}  // namespace app
