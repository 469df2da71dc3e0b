#include "app/core/App.h"
#include "app/photo/Feature.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app::photo {

void registerScenes(App& app) {
  auto& director = app.rt.director();
  (void)director;
}

}  // namespace app::photo
