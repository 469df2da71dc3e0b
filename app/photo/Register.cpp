/*
 * Gives the director one factory for each of the feature's five scene names. A factory builds a
 * new scene object whenever it is called and captures app by reference, so app must outlive the
 * director's use of these definitions.
 */
#include "app/core/App.h"
#include "app/photo/Feature.h"
#include "app/photo/FinalizePhotoScene.h"
#include "app/photo/PlacePhotoScene.h"
#include "app/photo/Scenes.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace app::photo {

void registerScenes(App& app) {
  auto& director = app.rt.director();
  director.define(kHomeScene, [&app] { return std::make_unique<HomeScene>(app); });
  director.define(kCaptureScene, [&app] { return std::make_unique<CaptureScene>(app); });
  director.define(kChooseFrameScene, [&app] { return std::make_unique<ChooseFrameScene>(app); });
  director.define(kPlacePhotoScene, [&app] { return std::make_unique<PlacePhotoScene>(app); });
  director.define(kFinalizeScene, [&app] { return std::make_unique<FinalizePhotoScene>(app); });
}

}  // namespace app::photo
