/*
 * Takes a photo with the device camera and passes the player on to the frame chooser. The view is
 * a stack of background, photo, overlay and buttons, and each accepted photo replaces the one
 * before it. Whether a photo exists is kept in the shared photoSession, not in the scene, so it
 * outlasts the view and decides both how the next button looks and whether it works.
 */
#include "app/core/App.h"
#include "app/photo/Feature.h"
#include "app/photo/PhotoSource.h"
#include "app/photo/Scenes.h"
#include "app/ui/Ui.h"
#include "engine/core/Runtime.h"
#include "engine/native/Native.h"

namespace app::photo {

void CaptureScene::create(engine::Group& view) {
  auto& g = app_.photoSession;
  const auto& c = app_.rt.content();
  background_ = &addImage(app_, view, "frothify/graphics/CapturePhotoBG" + g.hdSuffix + ".jpg",
                          c.width, c.height, c.width / 2, c.height / 2);
  background_->name = "background";
  overlay_ = &addImage(app_, view, "frothify/graphics/CapturePhotoOverlay" + g.hdSuffix + ".png",
                       c.width, c.height, c.width / 2, c.height / 2);
  overlay_->name = "overlay";
  // The camera's buttons make no sound.
  take_ = &addImageButton(app_, view,
                          {.id = "take",
                           .file = "frothify/graphics/btntake" + g.hdSuffix + ".png",
                           .pressedFile = "",  // the picture darkened
                           .width = 80,
                           .height = 80,
                           .x = c.width / 2 - 45,
                           .y = c.height - 45,
                           .onRelease = [this](const engine::ButtonEvent&) { takePhoto(); }});
  // Centres 45 either side of the middle, with buttons 80 wide, leave a gap of 10 between this one
  // and the take button.
  next_ = &addImageButton(app_, view,
                          {.id = "next",
                           .file = "frothify/graphics/btnphotonext" + g.hdSuffix + ".png",
                           .pressedFile = "",  // the picture darkened
                           .width = 80,
                           .height = 80,
                           .x = c.width / 2 + 45,
                           .y = c.height - 45,
                           .onRelease = [this](const engine::ButtonEvent&) { next(); }});
  back_ = &addImageButton(app_, view,
                          {.id = "back",
                           .file = "frothify/graphics/btnback" + g.hdSuffix + ".png",
                           .pressedFile = "",  // the picture darkened
                           .width = 65,
                           .height = 50,
                           .x = 5 + 65 / 2.0,
                           .y = 30,
                           .onRelease = [this](const engine::ButtonEvent&) { back(); }});
  layOutControls();
}

// The order matters: the overlay is raised first and the buttons after it, so they end up above it
// while the photo stays below. Half opacity only looks disabled; next() makes its own check.
void CaptureScene::layOutControls() {
  next_->alpha = app_.photoSession.hasPhoto ? 1 : 0.5;
  overlay_->toFront();
  take_->toFront();
  next_->toFront();
  back_->toFront();
}

void CaptureScene::takePhoto() {
  app_.rt.native().takePhoto(
      [this](std::optional<std::filesystem::path> file) {
        // The answer comes later, when the view may be gone, and holds no file if no photo was
        // taken. The earlier photo and hasPhoto then stay as they were.
        if (!hasView() || !file) return;
        // The new photo goes just above the background; the old one stays until the new is saved.
        auto* photo = acceptPhoto(app_, view(), *file, 1);
        if (!photo) return;
        if (photo_) photo_->removeSelf();
        photo_ = photo;
        app_.photoSession.hasPhoto = true;
        layOutControls();
      },
      owner());
}

void CaptureScene::next() {
  auto& g = app_.photoSession;
  if (!g.hasPhoto) return;
  const auto& c = app_.rt.content();
  feature(app_).status.showStatusMessage(trOr(app_, "Processing...", "Processing..."), c.width / 2,
                                         c.height / 2);
  // Purged before the move, since a chooser kept from an earlier visit would still be built around
  // the old photo.
  auto& director = app_.rt.director();
  // The chooser is built anew for a new photo.
  director.purgeScene(kChooseFrameScene);
  director.gotoScene(kChooseFrameScene, engine::SlideEffect::SlideLeft, g.sceneTransitionTime);
}

void CaptureScene::back() {
  app_.rt.director().gotoScene(kHomeScene, engine::SlideEffect::SlideRight,
                               app_.photoSession.sceneTransitionTime);
}

// Takes down the message that next() put up.
void CaptureScene::exit() { feature(app_).status.removeStatusMessage(); }

// The view's objects go with it, so a stale photo_ would make the next takePhoto() remove a dead
// object.
void CaptureScene::destroy() {
  background_ = photo_ = overlay_ = nullptr;
  take_ = next_ = back_ = nullptr;
}

}  // namespace app::photo
