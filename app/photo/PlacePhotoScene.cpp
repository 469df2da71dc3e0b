/*
 * Builds the placement screen and runs it until the player leaves. The composite group holds
 * backing, photo holder and frame; the tracker turns fingers on that group into events, which the
 * pinch transform applies to the holder. Finishing renders the same group to a file before moving
 * on, while going back saves nothing. The session supplies the photo's size, the frame index and
 * file names, and its touch flag is the tracker's gate. The raw pointers are set during creation
 * and cleared on destruction.
 */
#include "app/photo/PlacePhotoScene.h"

#include <algorithm>
#include <cstdio>

#include "app/core/App.h"
#include "app/photo/Names.h"
#include "app/ui/Ui.h"
#include "engine/core/Capture.h"
#include "engine/core/Runtime.h"
#include "engine/display/Assets.h"
#include "engine/storage/Storage.h"
#include "engine/widget/Widgets.h"

namespace app::photo {

using engine::RefPoint;

std::string PlacePhotoScene::framePath(int frameIdx, const std::string& hdSuffix) {
  char digits[16];
  // Sixteen bytes are ample: a 32-bit int prints as at most 11 characters plus the terminator.
  std::snprintf(digits, sizeof digits, "%03d", frameIdx);
  return std::string("frothify/graphics/frames_milk/F") + digits + hdSuffix + ".png";
}

std::string PlacePhotoScene::backPath(int frameIdx, const std::string& hdSuffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", frameIdx);
  return std::string("frothify/graphics/frames_milk/F") + digits + "back" + hdSuffix + ".png";
}

void PlacePhotoScene::create(engine::Group& view) {
  auto& rt = app_.rt;
  auto& g = app_.photoSession;
  const auto& c = rt.content();
  const double cx = c.width / 2, cy = c.height / 2;
  const double top = c.screenOriginY, left = c.screenOriginX;
  const double bottom = c.screenOriginY + c.viewableHeight;

  // The session outlasts the scene and leave() sets this flag to false, so each build has to open
  // the gate again.
  g.canAddTouch = true;

  addImage(app_, view, "frothify/graphics/CapturePhotoBG@2.jpg", c.width, c.height, cx, cy);

  // The composite: the photo's holder under the frame, clipped to the frame's square.
  photoGroup_ = &view.add<engine::Group>();
  photoGroup_->name = "photoGroup";
  // Where the photo leaves the square bare, the frame's own background shows, never black.
  auto& backing = addImage(app_, *photoGroup_, backPath(g.frameIdx, g.hdSuffix), kFrameSize,
                           kFrameSize, cx, kFrameCentreY);
  backing.name = "frameBack";
  // The photo starts in the frame's opening (the content's centre on a 480-unit screen).
  holder_ = &photoGroup_->add<engine::Group>();
  holder_->name = "photoHolder";
  holder_->x = cx;
  holder_->y = kFrameCentreY;
  // The photo stays at the holder's origin; gestures change the holder alone, so the photo's own
  // size and place never need recomputing.
  auto& img = holder_->add<engine::Image>(rt.assets(),
                                          engine::ImageOptions{.path = g.photoFileName,
                                                               .base = engine::BaseDir::Documents,
                                                               .width = g.photoWidth,
                                                               .height = g.photoHeight});
  img.name = "photo";
  // Past its own pixels at 8 screen pixels each the photo shows nothing more, and drawing it
  // larger only costs.
  const double shown = g.photoWidth * c.pixelScale;
  // A photo 3000 pixels wide, shown 320 units wide at a pixel scale of 2, covers 640 screen
  // pixels, so the limit is 8 * 3000 / 640 = 37.5. The test keeps a zero width from being divided
  // by.
  if (shown > 0 && img.info().pixelWidth > 0)
    pinch_.setMaxScale(kMaxPixelZoom * img.info().pixelWidth / shown);
  frame_ = &addImage(app_, *photoGroup_, framePath(g.frameIdx, g.hdSuffix), kFrameSize, kFrameSize,
                     cx, kFrameCentreY);
  frame_->name = "frame";

  // The group hangs on the stage and not on the view, so destroy() has to remove it itself.
  trackGroup_ = &rt.stage().add<engine::Group>();
  trackGroup_->name = "touchPoints";
  tracker_ = std::make_unique<engine::TouchTracker>(rt.input(), rt.stage(), g.canAddTouch);
  tracker_->setTrackGroup(trackGroup_);
  // A finger on the photo or on the frame above it moves the holder.
  tracker_->track(
      *holder_, [this](const engine::TouchTrackerEvent& e) { onMultitouch(e); }, photoGroup_);

  auto mask = std::make_unique<engine::Image>(
      rt.assets(),
      engine::ImageOptions{
          .path = "frothify/graphics/capturemask.jpg", .width = kFrameSize, .height = kFrameSize});
  // The mask shares the frame's centre and size; move or resize one and the other must follow, or
  // the clip no longer matches the frame's square.
  mask->x = cx;
  mask->y = kFrameCentreY;
  photoGroup_->setMask(std::move(mask));

  addImage(app_, view, "frothify/graphics/PlacePhoto@2.png", 320, 480, cx, top,
           RefPoint::TopCenter);
  // On a larger screen the overlay's shade goes on beyond its picture, to the screen's edges,
  // so that only the frame's square is left bright.
  const engine::ShapeStyle shade{.fill = {0, 0, 0, 89}};
  // Strips without area are skipped: on a screen of exactly 320 by 480 units none is made.
  auto shadeRect = [&](const char* name, double x, double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    auto& r = view.add<engine::RectShape>(w, h, shade);
    r.setReferencePoint(RefPoint::TopLeft);
    r.x = x;
    r.y = y;
    r.name = name;
  };
  const double right = left + c.viewableWidth;
  // With content 320 by 480 and a visible area of 360 by 570 from (-20, -45), the lower strip
  // starts at y 435 and is 90 high, and each side strip is 20 wide. The side strips stop after 480
  // units so that they do not overlap the lower one, where two half-clear layers would look
  // darker.
  shadeRect("overlayBelow", left, top + 480, c.viewableWidth, bottom - (top + 480));
  shadeRect("overlayLeft", left, top, cx - 160 - left, std::min(480.0, bottom - top));
  shadeRect("overlayRight", cx + 160, top, right - (cx + 160), std::min(480.0, bottom - top));

  auto& bar = view.add<engine::RectShape>(c.viewableWidth, 70,
                                          engine::ShapeStyle{.fill = {40, 24, 10, 110}});
  bar.setReferencePoint(RefPoint::TopLeft);
  bar.x = left;
  bar.y = top;
  bar.name = "titleBar";
  addImage(app_, view, "Buttons/RoundRectButtonVariant.png", 160, 50, cx, top + 35);
  // The text's limits, 140 by 44, lie inside the 160 by 50 plate added just before it.
  auto& title = addFitText(app_, view, tr(app_, "Place Photo"), app_.launch.gameFont, 25,
                           {0, 0, 0, 255}, 140, 44);
  title.name = "title";
  title.x = cx;
  title.y = top + 35;

  auto& finishButton = addButton(app_, view,
                                 {.id = "btnFinish",
                                  .defaultFile = "Buttons/RoundRectButtonVariant.png",
                                  .width = 160,
                                  .height = 56,
                                  .label = tr(app_, "Finish"),
                                  .font = app_.launch.gameFont,
                                  .fontSize = app_.launch.gameFontSize,
                                  // black: the pale plate cannot carry a white label
                                  .labelColor = {0, 0, 0, 255},
                                  .labelOverColor = {70, 50, 38, 255},
                                  .onRelease = [this](const engine::ButtonEvent&) { finish(); }});
  finishButton.x = cx;
  finishButton.y = bottom - 40;

  // The x value adds half the width to a gap of 5, which puts the arrow's left edge 5 units in
  // from the screen's edge.
  addImageButton(app_, view,
                 {.id = "back",
                  .file = "Buttons/ArrowButton.png",
                  .pressedFile = "Buttons/ArrowButtonPushed.png",
                  .width = 65,
                  .height = 50,
                  .x = left + 5 + 65 / 2.0,
                  .y = top + 35,
                  .onRelease = [this](const engine::ButtonEvent&) { back(); }});
}

void PlacePhotoScene::onMultitouch(const engine::TouchTrackerEvent& e) {
  // Both pointers are null before create() and after destroy(), so an event at such a time changes
  // nothing.
  if (!holder_ || !frame_) return;
  if (e.phase == engine::TouchTrackerPhase::Began) {
    frame_->alpha = FRAME_TOUCH_ALPHA;
    // The reset comes before the apply, so the gesture starts from the present list of points and
    // not from state left by an earlier one.
    pinch_.reset();
    pinch_.apply(*holder_, e.list);
  } else if (e.phase == engine::TouchTrackerPhase::Moved) {
    pinch_.apply(*holder_, e.list);
  } else if (e.phase == engine::TouchTrackerPhase::Ended) {
    frame_->alpha = 1;
    // Clearing the state here means that a later move starts afresh with whichever points its list
    // then holds.
    pinch_.reset();
  }
}

// Saving comes first because it renders photoGroup_, which belongs to the view that leave()
// discards. When saving fails, the scene stays up with the gate still open, and the player can
// press the button again.
void PlacePhotoScene::finish() {
  auto& rt = app_.rt;
  const auto file =
      rt.storage().pathFor(app_.photoSession.savedFileName, engine::BaseDir::Documents);
  if (!engine::saveJpeg(rt, *photoGroup_, file)) {
    // Going on would show and upload a missing or older picture.
    alertKeys(app_, "photo_problem", "photo_not_saved");
    return;
  }
  leave();
  rt.director().gotoScene(kFinalizeScene, engine::SlideEffect::SlideLeft,
                          app_.photoSession.sceneTransitionTime);
}

void PlacePhotoScene::back() {
  leave();
  tracker_->free();
  app_.rt.director().gotoScene(kChooseFrameScene, engine::SlideEffect::SlideRight,
                               app_.photoSession.sceneTransitionTime);
}

// Shared by both exits; each calls it before asking the director for the next scene.
void PlacePhotoScene::leave() {
  app_.photoSession.canAddTouch = false;
  app_.rt.director().purgeScene(kPlacePhotoScene);
}

void PlacePhotoScene::destroy() {
  // The tracker goes first, since it was given trackGroup_ as the place for its points and its
  // listener captures this scene.
  tracker_.reset();
  if (trackGroup_) trackGroup_->removeSelf();
  trackGroup_ = nullptr;
  // These three belong to the view, so the pointers are just cleared and nothing is removed
  // through them.
  photoGroup_ = nullptr;
  holder_ = nullptr;
  frame_ = nullptr;
  pinch_.reset();
}

}  // namespace app::photo
