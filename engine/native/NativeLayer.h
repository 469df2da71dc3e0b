#pragma once
// The runtime's native services on a desktop: alerts, the activity indicator, the photo picker
// and camera, the share sheet and the gallery, drawn on the layer above every scene, and the
// simulated rewarded-video network. Internal to the runtime; the game sees Native.h and Ads.h.
#include <deque>
#include <optional>

#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"
#include "engine/native/Native.h"
#include "engine/services/Ads.h"
#include "engine/storage/Storage.h"

namespace engine {

class Assets;
class Clock;
class Console;
class Text;

class NativeLayer final : public Native {
 public:
  // `layer` is drawn above the stage; `windowed` lets openUrl start the desktop's browser.
  NativeLayer(Group& layer, Assets& assets, const ContentArea& content, const Dirs& dirs,
              const Clock& clock, Console& console, bool windowed);
  ~NativeLayer() override;

  int showAlert(AlertSpec spec, AlertDone done = {}) override;
  void cancelAlert(int id) override;
  std::optional<AlertSpec> currentAlert() const override;
  void pressAlertButton(int index) override;

  void setActivityIndicator(bool on) override;
  bool activityIndicator() const override { return indicator_ != nullptr; }
  void openUrl(const std::string& url) override;
  const std::vector<std::string>& openedUrls() const override { return urls_; }
  void setStatusBarHidden(bool hidden) override { statusBarHidden_ = hidden; }

  bool photoLibraryAvailable() const override { return libraryAvailable_; }
  void pickPhoto(PhotoDone done) override;
  bool cameraAvailable() const override { return true; }
  void takePhoto(PhotoDone done) override;
  bool saveToGallery(const std::filesystem::path& image) override;
  const std::vector<std::filesystem::path>& gallery() const override { return gallery_; }
  bool canShare(const std::string& service) const override { return !service.empty(); }
  void share(ShareSpec spec, ShareDone done) override;

  // Driver side. Which source is open: "library", "camera" or empty.
  std::string pickerSource() const { return picker_ ? pickerSource_ : std::string(); }
  // Plays a device without a photo library (on by default).
  void setPhotoLibraryAvailable(bool on) { libraryAvailable_ = on; }
  // Answers the open picker; false when none of that source is open.
  bool answerPicker(const std::string& source, std::optional<std::filesystem::path> file);
  std::optional<ShareSpec> currentShare() const;
  // Ends the open share sheet with "copied", "opened" or "cancelled"; false when none is open.
  bool finishShare(const std::string& action);

  // Spins the indicator; once a frame.
  void update();

 private:
  struct PendingAlert {
    int id;
    AlertSpec spec;
    AlertDone done;
  };
  void presentNextAlert();
  void closeAlertView();
  void openPicker(const std::string& source, PhotoDone done);
  void closePicker();
  void closeShare();
  Text& addText(Group& g, const std::string& text, double size, double x, double y, double width,
                Color color, const std::string& font = "");
  Group& addButton(Group& g, const std::string& name, const std::string& label, double x, double y,
                   double w, double h, std::function<void()> onTap);

  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  Dirs dirs_;
  const Clock& clock_;
  Console& console_;
  bool windowed_;
  std::deque<PendingAlert> alerts_;  // front is on screen
  Group* alertView_ = nullptr;
  int nextAlertId_ = 1;
  Group* indicator_ = nullptr;
  DisplayObject* spinner_ = nullptr;
  std::vector<std::string> urls_;
  bool statusBarHidden_ = false;
  bool libraryAvailable_ = true;
  Group* picker_ = nullptr;
  std::string pickerSource_;
  PhotoDone pickerDone_;
  Group* shareView_ = nullptr;
  std::optional<ShareSpec> shareSpec_;
  ShareDone shareDone_;
  std::vector<std::filesystem::path> gallery_;
};

// The simulated ad network: fills a rewarded video kFillMs of frame time after init and after
// each close (while fill is on) and shows it full-screen with a countdown and a close control.
class SimulatedAds final : public Ads {
 public:
  static constexpr double kFillMs = 1500;
  static constexpr int kCountdownSeconds = 5;

  SimulatedAds(Group& layer, Assets& assets, const ContentArea& content, const Clock& clock);
  ~SimulatedAds() override;
  void init(const std::string& appKey, const std::string& adType, AdListener listener,
            LifeToken::Watch owner) override;
  bool isLoaded(const std::string& adType) const override;
  bool show(const std::string& adType) override;
  void setFill(bool on) override;
  bool isShowing() const override { return view_ != nullptr; }
  void closeShowing() override;
  // The showing video breaks off, as a real network's player can after show() has said yes:
  // its layer goes and the listener hears "failed" instead of "closed", so nothing is rewarded.
  void failShowing();
  bool fill() const { return fill_; }

  // Fills on time and runs the countdown; once a frame.
  void update();

 private:
  void emit(AdPhase phase);
  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  const Clock& clock_;
  std::string appKey_, adType_;
  AdListener listener_;
  LifeToken::Watch listenerOwner_;
  bool fill_ = true, loaded_ = false, initialised_ = false;
  std::optional<double> fillAt_;
  Group* view_ = nullptr;
  Text* countdown_ = nullptr;
  Group* closeButton_ = nullptr;
  double shownAt_ = 0;
};

}  // namespace engine
