#include <memory>

#include "app/core/App.h"
#include "app/core/SceneRegistry.h"
#include "app/game/GameScene.h"
#include "app/ui/SceneNames.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app {

void registerGameScenes(App& app) {
  // The catalogue is built at the first round and then kept, so bucketsOfMilk stays the same
  // for every round of the run.
  auto catalogue = std::make_shared<std::unique_ptr<AnimalTemplate>>();
  app.rt.scenes().define(scene::kGame, [&app, catalogue]() -> std::unique_ptr<engine::Scene> {
    if (!*catalogue) *catalogue = std::make_unique<AnimalTemplate>(app.rt.random());
    return std::make_unique<GameScene>(app, **catalogue);
  });
}

}  // namespace app
