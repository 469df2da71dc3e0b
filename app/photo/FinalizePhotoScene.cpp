/*
 * Shows the composed photo and runs the save and share attempt as a chain of callbacks.
 * saveAndShare reads the picture's bytes and sends the connection test; onConnectionTest passes on
 * to uploadImage, whose reply arrives in onUploadReply, which opens the share sheet. The two flags
 * tell which step is under way and keep a second press from starting another attempt, while
 * requestId_ names the one request that leave or destroy has to cancel. The bytes are held only
 * until the upload has been handed over or the attempt has failed.
 */
#include "app/photo/FinalizePhotoScene.h"

#include <algorithm>

#include "app/core/App.h"
#include "app/photo/Feature.h"
#include "app/photo/Names.h"
#include "app/photo/Utils.h"
#include "app/ui/Ui.h"
#include "engine/core/Capture.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"
#include "engine/storage/Storage.h"
#include "engine/util/Base64.h"

namespace app::photo {

namespace {

// The status lines are passed to trOr twice, as the key and as the text to fall back on, so
// rewording one here also changes the key that is looked up.
constexpr const char* kStarting = "Starting...";
constexpr const char* kSending = "Sending Image...";
constexpr const char* kUploaded = "Uploaded";
constexpr const char* kFailed = "An Error Has Occurred!";
constexpr const char* kNoInternet = "Error: No Internet!";
constexpr const char* kUnreadable = "Error: The picture could not be read!";
constexpr const char* kNotUnderstood = "Error: The server's answer was not understood!";
// A passing file in the caches folder: written, handed to the gallery and removed within one call
// of saveAndShare.
constexpr const char* kGalleryCapture = "gallery-capture.jpg";

}  // namespace

// For the three bytes "Man" the body is "image_file=TWFu". Base64 turns every three bytes into
// four characters, so a picture of 300,000 bytes makes 400,000 characters after the field name.
std::string uploadBody(const std::string& bytes) {
  return kUploadField + engine::base64Encode(bytes);
}

void FinalizePhotoScene::create(engine::Group& view) {
  auto& rt = app_.rt;
  auto& g = app_.photoSession;
  const auto& c = rt.content();
  const double cx = c.width / 2, cy = c.height / 2;
  const double top = c.screenOriginY, left = c.screenOriginX;
  const double bottom = c.screenOriginY + c.viewableHeight;

  // The chooser opens at the first frame next time.
  g.frameIdx = 1;

  const engine::ImageOptions composite{.path = g.savedFileName, .base = engine::BaseDir::Documents};
  auto copyOptions = composite;
  copyOptions.width = copyOptions.height = kCopySize;
  // Added before the full-size backdrop, which is then drawn over it. Moved further down, this
  // larger copy would show on the screen; the preview is added after the backdrop for the opposite
  // reason.
  copy_ = &view.add<engine::Image>(rt.assets(), copyOptions);
  copy_->name = "captureCopy";
  copy_->x = cx;
  copy_->y = cy;

  addImage(app_, view, "frothify/graphics/FinalizePhoto" + g.hdSuffix + ".jpg", c.width, c.height,
           cx, cy);

  auto previewOptions = composite;
  previewOptions.width = previewOptions.height = kPreviewSize;
  preview_ = &view.add<engine::Image>(rt.assets(), previewOptions);
  preview_->name = "preview";
  preview_->x = cx;
  preview_->y = cy;

  addImageButton(app_, view,
                 {.id = "startOver",
                  .file = "frothify/graphics/btnstartover@2.png",
                  .pressedFile = "frothify/graphics/btnstartover@2.png",
                  .width = 60,
                  .height = 60,
                  .x = cx,
                  .y = bottom - 40,
                  .onRelease = [this](const engine::ButtonEvent&) {
                    leave(kHomeScene, engine::SlideEffect::SlideLeft);
                  }});

  saveButton_ = &addButton(app_, view,
                           {.id = "saveAndShare",
                            .defaultFile = "Buttons/RoundRectButtonVariant.png",
                            .width = 200,
                            .height = 56,
                            .label = tr(app_, "Save and Share"),
                            .font = app_.launch.gameFont,
                            .fontSize = app_.launch.gameFontSize,
                            // black: the pale plate cannot carry a white label
                            .labelColor = {0, 0, 0, 255},
                            .labelOverColor = {70, 50, 38, 255},
                            .onRelease = [this](const engine::ButtonEvent&) { saveAndShare(); }});
  saveButton_->x = cx;
  saveButton_->y = bottom - 110;

  const std::string back = "frothify/graphics/btnback" + g.hdSuffix + ".png";
  // The centre is half the width in from a margin of 5: with left at 0 that is 37.5. The 2.0
  // matters, as whole-number division would give 32 instead of 32.5.
  addImageButton(app_, view,
                 {.id = "back",
                  .file = back,
                  .pressedFile = back,
                  .width = 65,
                  .height = 50,
                  .x = left + 5 + 65 / 2.0,
                  .y = top + 35,
                  .onRelease = [this](const engine::ButtonEvent&) {
                    leave(kPlacePhotoScene, engine::SlideEffect::SlideRight);
                  }});

  // Between the back arrow and the right edge's matching margin.
  const double titleRoom = std::max(60.0, c.viewableWidth - 2 * (5 + 65 + 5));
  // The room leaves 75 free on each side: 320 visible units give 320 - 150 = 170. Below a width of
  // 210 the minimum of 60 takes over, so the title never gets a zero or negative box.
  auto& title = addFitText(app_, view, tr(app_, "Finalize"), app_.launch.gameFont, 25,
                           {255, 255, 255, 255}, titleRoom, 50);
  title.name = "title";
  title.x = cx;
  title.y = top + 35;

  // The server's own words can be long: they wrap within the screen, smaller, then are cut.
  statusText_ = &addFitText(app_, view, "", "", 18, {24, 56, 24, 255}, c.viewableWidth - 20, 60);
  statusText_->name = "statusText";
  // Hung from below the back arrow, so that a second line grows downwards, clear of it.
  statusText_->setReferencePoint(engine::RefPoint::TopCenter);
  statusText_->x = cx;
  // The back arrow is 50 high and centred at top + 35, so it ends at top + 60; the text starts 3
  // below that.
  statusText_->y = top + 63;
}

// Stops the attempt before the scene is purged, while its fields still describe it. They are reset
// here, so the same cleanup in destroy finds nothing left to cancel if it runs afterwards.
void FinalizePhotoScene::leave(const char* scene, engine::SlideEffect effect) {
  // A reply after the player has left would open the share sheet over another scene; the
  // spinner must not stay behind either.
  if (requestId_) app_.rt.http().cancel(requestId_);
  if (isUploading_ || isTesting_) indicator(false);
  requestId_ = {};
  isUploading_ = isTesting_ = false;
  pendingBytes_.reset();
  auto& d = app_.rt.director();
  d.purgeScene(kFinalizeScene);
  d.gotoScene(scene, effect, app_.photoSession.sceneTransitionTime);
}

// Repeats the cleanup of leave for the case that the scene is destroyed by another route with an
// attempt still running.
void FinalizePhotoScene::destroy() {
  if (requestId_) app_.rt.http().cancel(requestId_);
  if (isUploading_ || isTesting_) indicator(false);
  requestId_ = {};
  isUploading_ = isTesting_ = false;
  pendingBytes_.reset();
  copy_ = preview_ = nullptr;
  saveButton_ = nullptr;
  statusText_ = nullptr;
}

void FinalizePhotoScene::setStatus(const std::string& text) {
  // The text is null before create and after destroy; a status set then is dropped.
  if (statusText_) statusText_->setText(text);
}

void FinalizePhotoScene::indicator(bool on) { app_.rt.native().setActivityIndicator(on); }

void FinalizePhotoScene::saveAndShare() {
  auto& rt = app_.rt;
  auto& g = app_.photoSession;
  // The gallery gets a copy on every press, whatever happens to the upload.
  const auto capture = rt.storage().pathFor(kGalleryCapture, engine::BaseDir::Caches);
  // The gallery is offered the file only if it was really written; a failed capture does not stop
  // the upload below.
  if (copy_ && engine::saveJpeg(rt, *copy_, capture)) rt.native().saveToGallery(capture);

  // Stays on through both requests. It goes off where the attempt ends: a failed test, unreadable
  // bytes, the upload's reply, or the scene being left.
  indicator(true);

  // A press during an attempt skips this block, so it makes another gallery copy but no second
  // upload.
  if (!isUploading_ && !isTesting_) {
    // An unreadable file is not reported yet: the empty optional is carried through the connection
    // test and turned into a message by uploadImage.
    pendingBytes_ = engine::Storage::readFile(
        rt.storage().pathFor(g.savedFileName, engine::BaseDir::Documents));
    // Asked without blocking: a server that does not answer costs the attempt a few seconds,
    // never the game's frames.
    isTesting_ = true;
    requestId_ = rt.http().request(
        {.method = "GET", .url = g.connectionPage, .timeoutSeconds = kConnectionTestSeconds},
        [this](const engine::HttpReply& r) { onConnectionTest(r); }, owner());
  }

  g.hasUploaded = false;

  // Smaller uploads from high-resolution phones of that platform; an attempt under way has read
  // its bytes already.
  if (rt.device().profile.platformName == "iPhone OS" && g.pixelWidth > 320 && copy_) {
    // The picture is loaded from the same path that is then written over, so loading has to come
    // first. The 200 by 200 version is what a later press reads.
    engine::Image half(rt.assets(), engine::ImageOptions{.path = g.savedFileName,
                                                         .base = engine::BaseDir::Documents,
                                                         .width = 200,
                                                         .height = 200});
    engine::saveJpeg(rt, half, rt.storage().pathFor(g.savedFileName, engine::BaseDir::Documents));
  }

  std::error_code ec;
  // The error code overload does not throw, so a file that was never written, or cannot be
  // removed, changes nothing for the player.
  std::filesystem::remove(capture, ec);
}

void FinalizePhotoScene::onConnectionTest(const engine::HttpReply& reply) {
  isTesting_ = false;
  requestId_ = {};
  // The whole body must match: "YES" passes, while "YES" followed by a line break counts as no
  // connection. That also catches a network that answers with a page of its own.
  if (reply.isError || reply.body != kServerReachable) {
    pendingBytes_.reset();
    setStatus(trOr(app_, kNoInternet, kNoInternet));
    indicator(false);
    return;
  }
  setStatus(trOr(app_, kStarting, kStarting));
  uploadImage();
}

// uploadBinary refuses only when there are no bytes; the indicator must be switched off here then,
// because no reply will come to do it.
void FinalizePhotoScene::uploadImage() {
  setStatus(trOr(app_, kSending, kSending));
  if (!uploadBinary(pendingBytes_, app_.photoSession.processPage)) {
    setStatus(trOr(app_, kUnreadable, kUnreadable));
    indicator(false);
  }
  // Can be released at once, as the request body is a separate Base64 string made from these
  // bytes.
  pendingBytes_.reset();
}

bool FinalizePhotoScene::uploadBinary(const std::optional<std::string>& bytes,
                                      const std::string& page) {
  if (!bytes) return false;
  requestId_ = app_.rt.http().request(
      {.method = "POST", .url = page, .body = uploadBody(*bytes)},
      [this](const engine::HttpReply& r) { onUploadReply(r); }, owner());
  isUploading_ = true;
  return true;
}

// The flag, the id and the indicator are reset before the answer is examined, so every way out
// below leaves the scene ready for another press.
void FinalizePhotoScene::onUploadReply(const engine::HttpReply& reply) {
  isUploading_ = false;
  requestId_ = {};
  indicator(false);
  if (reply.isError || reply.body.empty()) {
    setStatus(trOr(app_, kFailed, kFailed));
    return;
  }
  const ParseResult fields = parse(reply.body);
  // Anything but exactly two fields falls through to the last message. With "error" first, the
  // second field is shown as the server wrote it, untranslated.
  const bool twoFields = fields.ok() && fields.fields.size() == 2;
  if (twoFields && fields.fields[0] == "error") {
    setStatus(fields.fields[1]);
    return;
  }
  // "success::" is a success too; with no id there is no page to share, so no share sheet.
  if (twoFields && fields.fields[0] == "success") {
    auto& g = app_.photoSession;
    const std::string& id = fields.fields[1];
    setStatus(trOr(app_, kUploaded, kUploaded));
    feature(app_).toast.showStatusMessage(trOr(app_, kUploaded, kUploaded),
                                          app_.rt.content().width / 2, 100, false, 1000);
    // The session is updated before the share sheet opens, so the upload counts as done whatever
    // the player does with the sheet.
    g.imageUID = id;
    g.hasUploaded = true;
    g.justUploaded = true;
    if (auto options = makeSharingOptions(id)) {
      app_.rt.native().share(
          *options, [this](const std::string& action) { sharingListener(action); }, owner());
    }
    return;
  }
  // Neither kind of answer: say so rather than leave "Sending Image..." standing.
  setStatus(trOr(app_, kNotUnderstood, kNotUnderstood));
}

std::optional<engine::ShareSpec> FinalizePhotoScene::makeSharingOptions(
    const std::string& id) const {
  if (id.empty()) return std::nullopt;
  // An id of "42" gives a link ending in "frothified/42/", since viewPage already ends with a
  // slash.
  return engine::ShareSpec{
      .service = "facebook", .message = "", .links = {app_.photoSession.viewPage + id + "/"}};
}

// The action is ignored: whatever the sheet reports, the button goes, so this view offers no
// second upload once sharing has answered. The pointer is null after destroy.
void FinalizePhotoScene::sharingListener(const std::string&) {
  if (saveButton_) saveButton_->isVisible = false;
}

}  // namespace app::photo
