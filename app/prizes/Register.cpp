/*
 * Ties the name of each prize scene to a factory that builds it; no scene is built here. The
 * factories hold a reference to the App, which must therefore stay alive as long as they can be
 * called.
 */
#include "app/core/App.h"
#include "app/core/SceneRegistry.h"
#include "app/prizes/EarnCoinsScene.h"
#include "app/prizes/EntryScene.h"
#include "app/prizes/SignUpScene.h"
#include "app/prizes/StoreScene.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app {

void registerPrizeScenes(App& app) {
  auto& scenes = app.rt.scenes();
  scenes.define(scene::kEarnCoins, [&app] { return std::make_unique<EarnCoinsScene>(app); });
  scenes.define(scene::kSignUp, [&app] { return std::make_unique<SignUpScene>(app); });
  scenes.define(scene::kStore, [&app] { return std::make_unique<StoreScene>(app); });
  scenes.define(scene::kEntry, [&app] { return std::make_unique<EntryScene>(app); });
}

}  // namespace app
