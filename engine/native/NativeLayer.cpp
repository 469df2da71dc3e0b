#include "engine/native/NativeLayer.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

extern char** environ;

namespace fs = std::filesystem;

namespace engine {

namespace {

const Color kPanel = {245, 245, 247, 255};
const Color kInk = {20, 20, 24, 255};
const Color kAccent = {0, 110, 230, 255};

// A full-screen shade that takes every touch, so nothing below hears it.
RectShape& addShade(Group& g, const ContentArea& c, Color fill) {
  auto& r = g.add<RectShape>(c.viewableWidth, c.viewableHeight, ShapeStyle{.fill = fill});
  r.setReferencePoint(RefPoint::TopLeft);
  r.x = c.screenOriginX;
  r.y = c.screenOriginY;
  r.isHitTestable = true;
  r.addTouchListener([](const TouchEvent&) { return true; });
  return r;
}

bool isImageFile(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char ch) { return std::tolower(ch); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

NativeLayer::NativeLayer(Group& layer, Assets& assets, const ContentArea& content, const Dirs& dirs,
                         const Clock& clock, Console& console, bool windowed)
    : layer_(layer),
      assets_(assets),
      content_(content),
      dirs_(dirs),
      clock_(clock),
      console_(console),
      windowed_(windowed) {}

NativeLayer::~NativeLayer() = default;

Text& NativeLayer::addText(Group& g, const std::string& text, double size, double x, double y,
                           double width, Color color, const std::string& font) {
  auto& t = g.add<Text>(assets_, TextOptions{.text = text,
                                             .font = font,
                                             .size = size,
                                             .color = color,
                                             .width = width,
                                             .align = TextAlign::Center});
  t.setReferencePoint(RefPoint::TopCenter);
  t.x = x;
  t.y = y;
  return t;
}

// A tappable labelled box: the action runs when the finger is lifted over it.
Group& NativeLayer::addButton(Group& g, const std::string& name, const std::string& label, double x,
                              double y, double w, double h, std::function<void()> onTap) {
  auto& b = g.add<Group>();
  b.name = name;
  auto& bg = b.add<RectShape>(
      w, h,
      ShapeStyle{.fill = {255, 255, 255, 255}, .stroke = {200, 200, 205, 255}, .strokeWidth = 1},
      8);
  bg.setReferencePoint(RefPoint::TopLeft);
  bg.x = x;
  bg.y = y;
  auto& t =
      b.add<Text>(assets_, TextOptions{.text = label, .font = "", .size = 16, .color = kAccent});
  t.setReferencePoint(RefPoint::Center);
  t.x = x + w / 2;
  t.y = y + h / 2;
  b.addTouchListener([&b, fn = std::move(onTap)](const TouchEvent& ev) {
    if (ev.phase == TouchPhase::Ended && b.hitTest(ev.pos) && fn) fn();
    return true;
  });
  return b;
}

// ---- alerts ---------------------------------------------------------------------------------

int NativeLayer::showAlert(AlertSpec spec, AlertDone done) {
  if (spec.buttons.empty()) spec.buttons.push_back("OK");
  const int id = nextAlertId_++;
  alerts_.push_back({id, std::move(spec), std::move(done)});
  if (alerts_.size() == 1) presentNextAlert();
  return id;
}

std::optional<AlertSpec> NativeLayer::currentAlert() const {
  if (alerts_.empty()) return std::nullopt;
  return alerts_.front().spec;
}

void NativeLayer::presentNextAlert() {
  closeAlertView();
  if (alerts_.empty()) return;
  const AlertSpec& spec = alerts_.front().spec;
  auto& view = layer_.add<Group>();
  view.name = "alert";
  alertView_ = &view;
  addShade(view, content_, {0, 0, 0, 110});

  const double pw = std::min(270.0, content_.width - 40);
  const double cx = content_.width / 2;
  const double pad = 14, buttonH = 40;
  auto& panel = view.add<RectShape>(pw, 100, ShapeStyle{.fill = kPanel}, 12);
  panel.setReferencePoint(RefPoint::TopLeft);
  double y = pad;
  Text& title = addText(view, spec.title, 18, cx, 0, pw - 2 * pad, kInk, "Helvetica-Bold");
  title.name = "alert.title";
  title.y = y;
  y += title.height() + 8;
  Text& message = addText(view, spec.message, 14, cx, y, pw - 2 * pad, kInk);
  message.name = "alert.message";
  y += message.height() + pad;
  // Two buttons side by side, more in a column, as phones lay them out.
  const std::size_t n = spec.buttons.size();
  const bool row = n <= 2;
  const double bw = row ? (pw - pad * (n + 1)) / n : pw - 2 * pad;
  const double bodyH = y;
  const double buttonsH = row ? buttonH : n * (buttonH + 8) - 8;
  const double ph = bodyH + buttonsH + pad;
  const double top = std::max(content_.screenOriginY + 10, (content_.height - ph) / 2);
  panel.x = cx - pw / 2;
  panel.y = top;
  panel.h = ph;
  title.y += top;
  message.y += top;
  for (std::size_t i = 0; i < n; ++i) {
    const double bx = row ? cx - pw / 2 + pad + i * (bw + pad) : cx - pw / 2 + pad;
    const double by = top + bodyH + (row ? 0 : i * (buttonH + 8));
    const int index = static_cast<int>(i) + 1;
    addButton(view, "alert.button." + std::to_string(index), spec.buttons[i], bx, by, bw, buttonH,
              [this, index] { pressAlertButton(index); });
  }
}

void NativeLayer::closeAlertView() {
  if (alertView_) alertView_->removeSelf();
  alertView_ = nullptr;
}

void NativeLayer::pressAlertButton(int index) {
  if (alerts_.empty()) return;
  if (index < 1 || index > static_cast<int>(alerts_.front().spec.buttons.size())) return;
  PendingAlert a = std::move(alerts_.front());
  alerts_.pop_front();
  presentNextAlert();
  if (alerts_.empty()) closeAlertView();
  // The completion may show another alert; it queues behind any already waiting.
  if (a.done) a.done(index);
}

void NativeLayer::cancelAlert(int id) {
  auto it = std::find_if(alerts_.begin(), alerts_.end(),
                         [&](const PendingAlert& a) { return a.id == id; });
  if (it == alerts_.end()) return;
  const bool onScreen = it == alerts_.begin();
  alerts_.erase(it);
  if (onScreen) {
    closeAlertView();
    presentNextAlert();
  }
}

// ---- activity indicator, browser ----------------------------------------------------------

void NativeLayer::setActivityIndicator(bool on) {
  if (on == (indicator_ != nullptr)) return;
  if (!on) {
    indicator_->removeSelf();
    indicator_ = nullptr;
    spinner_ = nullptr;
    return;
  }
  auto& g = layer_.add<Group>();
  g.name = "activityIndicator";
  auto& box = g.add<RectShape>(64, 64, ShapeStyle{.fill = {0, 0, 0, 160}}, 10);
  box.x = content_.width / 2;
  box.y = content_.height / 2;
  auto& bar = g.add<RectShape>(26, 5, ShapeStyle{.fill = {255, 255, 255, 255}}, 2);
  bar.x = box.x;
  bar.y = box.y;
  indicator_ = &g;
  spinner_ = &bar;
}

void NativeLayer::update() {
  if (spinner_) spinner_->rotation = std::fmod(clock_.nowMs() * 0.36, 360.0);
  // Keep the layer's stacking: pickers and sheets, then alerts, then the indicator on top.
  if (alertView_) alertView_->toFront();
  if (indicator_) indicator_->toFront();
}

void NativeLayer::openUrl(const std::string& url) {
  urls_.push_back(url);
  console_.print("browser: " + url);
  if (!windowed_ || url.empty()) return;
  // No shell: the URL is one argument to xdg-open, whatever characters it holds.
  pid_t pid = 0;
  std::string prog = "xdg-open", arg = url;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    console_.print("browser: xdg-open could not be started");
    return;
  }
  // xdg-open hands the URL to the browser and exits; reap it without blocking the frame.
  int status = 0;
  waitpid(pid, &status, WNOHANG);
}

// ---- photo picker and camera --------------------------------------------------------------

void NativeLayer::pickPhoto(PhotoDone done) { openPicker("library", std::move(done)); }
void NativeLayer::takePhoto(PhotoDone done) { openPicker("camera", std::move(done)); }

void NativeLayer::openPicker(const std::string& source, PhotoDone done) {
  if (picker_) answerPicker(pickerSource_, std::nullopt);
  pickerSource_ = source;
  pickerDone_ = std::move(done);
  auto& g = layer_.add<Group>();
  g.name = source == "camera" ? "camera" : "photoPicker";
  picker_ = &g;
  addShade(g, content_, {30, 30, 34, 255});
  const double cx = content_.width / 2;
  addText(g, source == "camera" ? "Camera" : "Photos", 20, cx, 16, 0, {255, 255, 255, 255},
          "Helvetica-Bold");
  // On a desktop both sources offer the pictures folder's images.
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dirs_.pictures, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && isImageFile(it->path())) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  if (files.size() > 8) files.resize(8);
  double y = 56;
  if (files.empty()) {
    addText(g, "No pictures in " + dirs_.pictures.string(), 13, cx, y, content_.width - 40,
            {200, 200, 200, 255});
    y += 40;
  }
  for (const auto& f : files) {
    addButton(g, "photoPicker.file", f.filename().string(), 20, y, content_.width - 40, 34,
              [this, source, f] { answerPicker(source, f); });
    y += 40;
  }
  addButton(g, "photoPicker.cancel", "Cancel", 20, content_.height - 56, content_.width - 40, 40,
            [this, source] { answerPicker(source, std::nullopt); });
}

void NativeLayer::closePicker() {
  if (picker_) picker_->removeSelf();
  picker_ = nullptr;
}

bool NativeLayer::answerPicker(const std::string& source, std::optional<fs::path> file) {
  if (!picker_ || source != pickerSource_) return false;
  PhotoDone done = std::move(pickerDone_);
  pickerDone_ = nullptr;
  closePicker();
  if (done) done(std::move(file));
  return true;
}

// ---- gallery --------------------------------------------------------------------------------

bool NativeLayer::saveToGallery(const fs::path& image) {
  std::error_code ec;
  fs::create_directories(dirs_.pictures, ec);
  std::string ext = image.extension().string();
  if (ext.empty()) ext = ".jpg";
  fs::path target;
  for (int n = static_cast<int>(gallery_.size()) + 1;; ++n) {
    target = dirs_.pictures / ("photo-" + std::to_string(n) + ext);
    if (!fs::exists(target, ec)) break;
  }
  auto bytes = Storage::readFile(image);
  if (!bytes || !Storage::writeFileAtomic(target, *bytes)) {
    console_.print("gallery: could not save " + image.string());
    return false;
  }
  gallery_.push_back(target);
  return true;
}

// ---- share sheet ----------------------------------------------------------------------------

void NativeLayer::share(ShareSpec spec, ShareDone done) {
  if (shareView_) finishShare("cancelled");
  shareSpec_ = spec;
  shareDone_ = std::move(done);
  auto& g = layer_.add<Group>();
  g.name = "shareSheet";
  shareView_ = &g;
  addShade(g, content_, {0, 0, 0, 110});
  const double w = content_.width, h = 230;
  const double top = content_.height - h;
  auto& panel = g.add<RectShape>(w, h, ShapeStyle{.fill = kPanel}, 12);
  panel.setReferencePoint(RefPoint::TopLeft);
  panel.x = 0;
  panel.y = top;
  addText(g, "Share on " + spec.service, 18, w / 2, top + 12, w - 24, kInk, "Helvetica-Bold");
  double y = top + 42;
  for (const auto& link : spec.links) {
    addText(g, link, 12, w / 2, y, w - 24, {60, 60, 70, 255});
    y += 18;
  }
  const double by = top + h - 56, bw = (w - 40) / 3;
  addButton(g, "share.copy", "Copy link", 10, by, bw, 40, [this] { finishShare("copied"); });
  addButton(g, "share.open", "Open", 20 + bw, by, bw, 40, [this] { finishShare("opened"); });
  addButton(g, "share.cancel", "Cancel", 30 + 2 * bw, by, bw, 40,
            [this] { finishShare("cancelled"); });
}

std::optional<ShareSpec> NativeLayer::currentShare() const {
  return shareView_ ? shareSpec_ : std::nullopt;
}

void NativeLayer::closeShare() {
  if (shareView_) shareView_->removeSelf();
  shareView_ = nullptr;
}

bool NativeLayer::finishShare(const std::string& action) {
  if (!shareView_) return false;
  if (action != "copied" && action != "opened" && action != "cancelled") return false;
  ShareSpec spec = std::move(*shareSpec_);
  shareSpec_.reset();
  ShareDone done = std::move(shareDone_);
  shareDone_ = nullptr;
  closeShare();
  if (!spec.links.empty()) {
    if (action == "copied" && SDL_WasInit(SDL_INIT_VIDEO))
      SDL_SetClipboardText(spec.links.front().c_str());
    if (action == "opened") openUrl(spec.links.front());
  }
  if (done) done(action);
  return true;
}

// ---- simulated rewarded videos -----------------------------------------------------------

SimulatedAds::SimulatedAds(Group& layer, Assets& assets, const ContentArea& content,
                           const Clock& clock)
    : layer_(layer), assets_(assets), content_(content), clock_(clock) {}

SimulatedAds::~SimulatedAds() = default;

void SimulatedAds::init(const std::string& appKey, const std::string& adType, AdListener listener,
                        LifeToken::Watch owner) {
  if (!expectsOwner(owner, "ad listener")) return;
  appKey_ = appKey;
  adType_ = adType.empty() ? "rewardedVideo" : adType;
  listener_ = std::move(listener);
  listenerOwner_ = std::move(owner);
  initialised_ = true;
  if (!loaded_ && fill_) fillAt_ = clock_.nowMs() + kFillMs;
}

bool SimulatedAds::isLoaded(const std::string& adType) const {
  (void)adType;  // one ad type is simulated; the game asks for that one
  return loaded_;
}

void SimulatedAds::emit(AdPhase phase) {
  if (!listener_ || !alive(listenerOwner_)) return;
  // Copied: the listener may initialise the network again and replace itself.
  AdListener listener = listener_;
  listener(AdEvent{.phase = phase, .type = adType_});
}

bool SimulatedAds::show(const std::string& adType) {
  (void)adType;
  if (!loaded_ || view_) return false;
  loaded_ = false;
  shownAt_ = clock_.nowMs();
  auto& g = layer_.add<Group>();
  g.name = "adVideo";
  view_ = &g;
  addShade(g, content_, {0, 0, 0, 255});
  auto& stripe = g.add<RectShape>(content_.width, 120, ShapeStyle{.fill = {40, 90, 170, 255}});
  stripe.x = content_.width / 2;
  stripe.y = content_.height / 2;
  auto& title = g.add<Text>(assets_, TextOptions{.text = "Rewarded video",
                                                 .font = "Helvetica-Bold",
                                                 .size = 22,
                                                 .color = {255, 255, 255, 255}});
  title.x = content_.width / 2;
  title.y = content_.height / 2 - 20;
  auto& cd = g.add<Text>(assets_, TextOptions{.text = std::to_string(kCountdownSeconds),
                                              .font = "",
                                              .size = 30,
                                              .color = {255, 255, 255, 255}});
  cd.name = "adVideo.countdown";
  cd.x = content_.width / 2;
  cd.y = content_.height / 2 + 25;
  countdown_ = &cd;
  // The close control: usable once the countdown has run out (a rewarded video's rule).
  auto& close = g.add<Group>();
  close.name = "adVideo.close";
  close.add<Circle>(
      16,
      ShapeStyle{.fill = {255, 255, 255, 60}, .stroke = {255, 255, 255, 255}, .strokeWidth = 2});
  close.add<Text>(
      assets_,
      TextOptions{
          .text = "X", .font = "Helvetica-Bold", .size = 18, .color = {255, 255, 255, 255}});
  close.x = content_.screenOriginX + content_.viewableWidth - 28;
  close.y = content_.screenOriginY + 28;
  close.isVisible = false;
  close.addTouchListener([this](const TouchEvent& ev) {
    if (ev.phase == TouchPhase::Ended) closeShowing();
    return true;
  });
  closeButton_ = &close;
  emit(AdPhase::Shown);
  return true;
}

void SimulatedAds::closeShowing() {
  if (!view_) return;
  view_->removeSelf();
  view_ = nullptr;
  countdown_ = nullptr;
  closeButton_ = nullptr;
  if (fill_) fillAt_ = clock_.nowMs() + kFillMs;
  emit(AdPhase::Closed);
}

void SimulatedAds::failShowing() {
  if (!view_) return;
  view_->removeSelf();
  view_ = nullptr;
  countdown_ = nullptr;
  closeButton_ = nullptr;
  if (fill_) fillAt_ = clock_.nowMs() + kFillMs;
  emit(AdPhase::Failed);
}

void SimulatedAds::setFill(bool on) {
  fill_ = on;
  if (!on) {
    // No fill: a video already waiting is withdrawn as well, so "no video" can be set up at once.
    loaded_ = false;
    fillAt_.reset();
  } else if (initialised_ && !loaded_ && !fillAt_) {
    fillAt_ = clock_.nowMs() + kFillMs;
  }
}

void SimulatedAds::update() {
  const double now = clock_.nowMs();
  if (fillAt_ && now >= *fillAt_ && !view_) {
    fillAt_.reset();
    if (fill_) {
      loaded_ = true;
      emit(AdPhase::Loaded);
    }
  }
  if (view_) {
    view_->toFront();
    const int left = std::max(0, kCountdownSeconds - static_cast<int>((now - shownAt_) / 1000));
    if (countdown_) countdown_->setText(left > 0 ? std::to_string(left) : "Reward earned");
    if (closeButton_) closeButton_->isVisible = left == 0;
  }
}

}  // namespace engine
