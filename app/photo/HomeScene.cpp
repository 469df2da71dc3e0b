/*
 * Offers the two ways to a photo, the library and the camera, and the way back to the main menu. A
 * picked file goes through acceptPhoto and on to the frame chooser; taking a picture goes to the
 * capture scene. Both paths record in the session's hasPhoto whether a photo is already there, and
 * both purge this scene as they leave.
 */
#include "app/core/App.h"
#include "app/photo/Feature.h"
#include "app/photo/PhotoSource.h"
#include "app/photo/Scenes.h"
#include "app/ui/SceneNames.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/native/Native.h"
#include "engine/scene/Scene.h"

namespace app::photo {
namespace {

constexpr double kButtonWidth = 210, kButtonHeight = 70;

}  // namespace

void HomeScene::create(engine::Group& view) {
  // Must come first: it fills in the session values, such as hdSuffix, that the picture names
  // below are built from.
  feature(app_).loadContext();
  auto& g = app_.photoSession;
  const auto& c = app_.rt.content();
  auto& bg = addImage(app_, view, "frothify/graphics/Home" + g.hdSuffix + ".jpg", c.width, c.height,
                      c.width / 2, c.height / 2);
  bg.name = "background";

  addBackArrow(app_, view, [this](const engine::ButtonEvent&) { leaveFeature(); });

  // Both buttons click on press, on every drag step and again on release.
  auto labelled = [&](const char* id, const char* key, double y, std::function<void()> action) {
    // The action hangs on release alone, while onEvent plays the click for each event the button
    // reports.
    auto& button = addButton(app_, view,
                             {.id = id,
                              .defaultFile = "Buttons/RoundRectButtonVariant.png",
                              .width = kButtonWidth,
                              .height = kButtonHeight,
                              .label = tr(app_, key),
                              .font = app_.launch.gameFont,
                              .fontSize = app_.launch.gameFontSize,
                              .labelColor = {0, 0, 0, 255},
                              .labelOverColor = {70, 50, 38, 255},
                              .onRelease = [action](const engine::ButtonEvent&) { action(); },
                              .onEvent =
                                  [this](const engine::ButtonEvent&) {
                                    playClick(app_);
                                    return true;
                                  }});
    button.x = c.width / 2;
    button.y = y;
  };
  labelled("choosePhoto", "Choose Photo", c.height / 2, [this] { choosePhoto(); });
  // One button height plus 15 further down: on a content height of 480 the centres lie at 240 and
  // 325, with a gap of 15 between the buttons.
  labelled("takePicture", "Take Picture", c.height / 2 + kButtonHeight + 15,
           [this] { takePicture(); });
}

void HomeScene::exit() { feature(app_).status.removeStatusMessage(); }

void HomeScene::choosePhoto() {
  auto& native = app_.rt.native();
  if (!native.photoLibraryAvailable()) {
    native.showAlert({.title = trOr(app_, "photo_library", "Photos"),
                      .message = "Can't select from gallery.",
                      .buttons = {"OK"}});
    return;
  }
  native.pickPhoto(
      [this](std::optional<std::filesystem::path> file) {
        // The picker answers later: the view may be gone by then, and an empty optional means no
        // file was chosen. In both cases nothing is touched.
        if (!hasView() || !file) return;
        // Said before the photo is scaled and written, which is the slow part.
        const auto& c = app_.rt.content();
        auto& status = feature(app_).status;
        status.showStatusMessage(trOr(app_, "Processing...", "Processing..."), c.width / 2,
                                 c.height / 2);
        auto* photo = acceptPhoto(app_, view(), *file);
        if (!photo) {
          // On failure the player stays on this scene, so exit does not run and the message has to
          // be taken down here.
          status.removeStatusMessage();
          return;
        }
        auto& g = app_.photoSession;
        g.hasPhoto = true;
        // Only the success of acceptPhoto matters here; the image it put into this view is not
        // shown any longer.
        photo->removeSelf();
        auto& director = app_.rt.director();
        director.gotoScene(kChooseFrameScene, engine::SlideEffect::SlideLeft,
                           g.sceneTransitionTime);
        director.purgeScene(kHomeScene);
      },
      owner());
}

void HomeScene::takePicture() {
  auto& g = app_.photoSession;
  // Clears the mark an earlier library pick may have left, before the capture scene starts.
  g.hasPhoto = false;
  auto& director = app_.rt.director();
  director.gotoScene(kCaptureScene, engine::SlideEffect::SlideLeft, g.sceneTransitionTime);
  director.purgeScene(kHomeScene);
}

// The feature's director is closed before the app's own scenes are touched, and the old menu is
// removed before the jump, so that gotoScene has to build it anew.
void HomeScene::leaveFeature() {
  auto& rt = app_.rt;
  rt.director().purgeScene(kHomeScene);
  rt.director().close();
  // The menu under the feature was built before the visit; a fresh one shows the balance now.
  rt.scenes().removeScene(scene::kMainMenu);
  rt.scenes().gotoScene(scene::kMainMenu, {.effect = engine::TransitionEffect::Fade, .time = 200});
}

}  // namespace app::photo
