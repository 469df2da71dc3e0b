/*
 * Plays a rewarded-video network on a timer and a drawn view. An ad goes from a scheduled fill to
 * loaded, to showing, and back to a scheduled fill once it ends, with the listener told at each
 * step after the fill is scheduled. update() must run every frame, since it alone completes a
 * fill, counts down and reveals the close button. Turning fill off breaks the cycle until it is
 * turned on again.
 */
#include "SimulatedAds.h"

#include <algorithm>

#include "NativeViews.h"
#include "engine/display/Assets.h"
#include "engine/display/Objects.h"
#include "engine/util/Clock.h"

namespace engine {

using nativeview::addShade;

SimulatedAds::SimulatedAds(Group& layer, Assets& assets, const ContentArea& content,
                           const Clock& clock)
    : layer_(layer), assets_(assets), content_(content), clock_(clock) {}

SimulatedAds::~SimulatedAds() = default;

// Calling it again replaces the listener. A video that is already loaded is kept and not announced
// anew, so the new listener gets no Loaded event for it.
void SimulatedAds::init(const std::string& appKey, const std::string& adType, AdListener listener,
                        Owner owner) {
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
  // Events for an owner that has gone are dropped, while the ad cycle itself carries on.
  if (!listener_ || !alive(listenerOwner_)) return;
  // Copied: the listener may initialise the network again and replace itself.
  AdListener listener = listener_;
  listener(AdEvent{.phase = phase, .type = adType_});
}

bool SimulatedAds::show(const std::string& adType) {
  (void)adType;
  // Refuses while nothing is loaded or a video is still up.
  if (!loaded_ || view_) return false;
  // The video is used up on showing, so isLoaded() is false from here until the next fill.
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
  // The circle and the X sit at the group's origin, so moving the group puts both in the top right
  // corner of the visible screen.
  close.x = content_.screenOriginX + content_.viewableWidth - 28;
  close.y = content_.screenOriginY + 28;
  close.isVisible = false;
  close.addTouchListener([this](const TouchEvent& ev) {
    if (ev.phase == TouchPhase::Ended) closeShowing();
    return true;
  });
  closeButton_ = &close;
  // Sent last, when the view and its pointers are complete, so a listener that ends the video at
  // once finds consistent state.
  emit(AdPhase::Shown);
  return true;
}

void SimulatedAds::closeShowing() { endShowing(AdPhase::Closed); }

void SimulatedAds::failShowing() { endShowing(AdPhase::Failed); }

// Either way the video's layer goes and the next one is filled as after a close.
void SimulatedAds::endShowing(AdPhase how) {
  // Makes a second close or failure harmless: no further event and no restarted fill delay.
  if (!view_) return;
  view_->removeSelf();
  view_ = nullptr;
  // Both pointers refer to children of the removed view and must go with it, as update() tests
  // them.
  countdown_ = nullptr;
  closeButton_ = nullptr;
  if (fill_) fillAt_ = clock_.nowMs() + kFillMs;
  emit(how);
}

void SimulatedAds::setFill(bool on) {
  fill_ = on;
  if (!on) {
    // No fill: a video already waiting is withdrawn as well, so "no video" can be set up at once.
    loaded_ = false;
    fillAt_.reset();
  } else if (initialised_ && !loaded_ && !fillAt_) {
    // The fillAt_ test keeps a repeated setFill(true) from pushing back a fill that is already
    // scheduled.
    fillAt_ = clock_.nowMs() + kFillMs;
  }
}

void SimulatedAds::update() {
  const double now = clock_.nowMs();
  // A fill that falls due during a video is held back; ending that video then starts the delay
  // afresh.
  if (fillAt_ && now >= *fillAt_ && !view_) {
    fillAt_.reset();
    if (fill_) {
      loaded_ = true;
      // The listener may call show() from here; the block below then picks up the new view in the
      // same frame.
      emit(AdPhase::Loaded);
    }
  }
  if (view_) {
    view_->toFront();
    // Whole elapsed seconds are taken off, so 2500 ms in, 2 are gone; the clamp holds the count at
    // 0 afterwards.
    const int left = std::max(0, kCountdownSeconds - static_cast<int>((now - shownAt_) / 1000));
    if (countdown_) countdown_->setText(left > 0 ? std::to_string(left) : "Reward earned");
    if (closeButton_) closeButton_->isVisible = left == 0;
  }
}

}  // namespace engine
