#pragma once
// The runtime's native services on a desktop, drawn on the layer above every scene: alerts, the
// activity indicator, the browser, the photo picker and camera, the gallery and the share sheet,
// each a module of its own. Internal to the runtime; the game sees Native.h.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ActivityIndicator.h"
#include "Alerts.h"
#include "Browser.h"
#include "Gallery.h"
#include "PhotoPicker.h"
#include "ShareSheet.h"
#include "engine/native/Native.h"
#include "engine/storage/Storage.h"

namespace engine {

class Assets;
class Clock;
class Console;

class NativeLayer final : public Native {
 public:
  // `layer` is drawn above the stage; `windowed` lets openUrl start the desktop's browser;
  // `simulator` lets the photo picker put the game's sample pictures in the pictures folder.
  NativeLayer(Group& layer, Assets& assets, const ContentArea& content, const Dirs& dirs,
              const Clock& clock, Console& console, bool windowed, bool simulator = false);

  using Native::showAlert;
  AlertId showAlert(AlertSpec spec, AlertDone done, Owner owner) override {
    return alerts_.show(std::move(spec), std::move(done), std::move(owner));
  }
  void cancelAlert(AlertId id) override { alerts_.cancel(id); }
  std::optional<AlertSpec> currentAlert() const override { return alerts_.current(); }
  void pressAlertButton(int index) override { alerts_.press(index); }

  void setActivityIndicator(bool on) override { indicator_.set(on); }
  bool activityIndicator() const override { return indicator_.on(); }
  // Something of the layer moves every frame (the activity indicator's spinner).
  bool animating() const { return indicator_.on(); }
  void openUrl(const std::string& url) override { browser_.open(url); }
  const std::vector<std::string>& openedUrls() const override { return browser_.opened(); }
  void setStatusBarHidden(bool hidden) override { statusBarHidden_ = hidden; }

  bool photoLibraryAvailable() const override { return libraryAvailable_; }
  void pickPhoto(PhotoDone done, Owner owner) override {
    picker_.open("library", std::move(done), std::move(owner));
  }
  bool cameraAvailable() const override { return true; }
  void takePhoto(PhotoDone done, Owner owner) override {
    picker_.open("camera", std::move(done), std::move(owner));
  }
  bool saveToGallery(const std::filesystem::path& image) override { return gallery_.save(image); }
  const std::vector<std::filesystem::path>& gallery() const override { return gallery_.saved(); }
  bool canShare(const std::string& service) const override { return !service.empty(); }
  void share(ShareSpec spec, ShareDone done, Owner owner) override {
    shareSheet_.show(std::move(spec), std::move(done), std::move(owner));
  }

  // Driver side. Which source is open: "library", "camera" or empty.
  std::string pickerSource() const { return picker_.source(); }
  // Plays a device without a photo library (on by default).
  void setPhotoLibraryAvailable(bool on) { libraryAvailable_ = on; }
  // Answers the open picker; false when none of that source is open.
  bool answerPicker(const std::string& source, std::optional<std::filesystem::path> file) {
    return picker_.answer(source, std::move(file));
  }
  std::optional<ShareSpec> currentShare() const { return shareSheet_.current(); }
  // Ends the open share sheet with "copied", "opened" or "cancelled"; false when none is open.
  bool finishShare(const std::string& action) { return shareSheet_.finish(action); }

  // Spins the indicator and keeps the stacking: pickers and sheets, then alerts, then the
  // indicator on top; once a frame.
  void update();

 private:
  Browser browser_;
  Alerts alerts_;
  ActivityIndicator indicator_;
  PhotoPicker picker_;
  Gallery gallery_;
  ShareSheet shareSheet_;
  bool statusBarHidden_ = false;
  bool libraryAvailable_ = true;
};

}  // namespace engine
