#pragma once
// The simulated rewarded-video network that stands in for the ad service on a desktop.
#include <algorithm>
#include <optional>
#include <string>

#include "engine/core/ContentArea.h"
#include "engine/display/DisplayObject.h"
#include "engine/services/Ads.h"

namespace engine {

class Assets;
class Clock;
class Text;

// The simulated ad network: fills a rewarded video kFillMs of frame time after init and after
// each close (while fill is on) and shows it full-screen with a countdown and a close control.
class SimulatedAds final : public Ads {
 public:
  static constexpr double kFillMs = 1500;
  static constexpr int kCountdownSeconds = 5;

  SimulatedAds(Group& layer, Assets& assets, const ContentArea& content, const Clock& clock);
  ~SimulatedAds() override;
  void init(const std::string& appKey, const std::string& adType, AdListener listener,
            Owner owner) override;
  bool isLoaded(const std::string& adType) const override;
  bool show(const std::string& adType) override;
  void setFill(bool on) override;
  bool isShowing() const override { return view_ != nullptr; }
  // Time until the simulated network next does something (0: every frame, while a video shows).
  std::optional<double> untilNext(double nowMs) const {
    if (view_) return 0.0;
    if (fillAt_) return std::max(0.0, *fillAt_ - nowMs);
    return std::nullopt;
  }
  void closeShowing() override;
  // The showing video breaks off, as a real network's player can after show() has said yes:
  // its layer goes and the listener hears "failed" instead of "closed", so nothing is rewarded.
  void failShowing();
  bool fill() const { return fill_; }

  // Fills on time and runs the countdown; once a frame.
  void update();

 private:
  void emit(AdPhase phase);
  void endShowing(AdPhase how);
  Group& layer_;
  Assets& assets_;
  ContentArea content_;
  const Clock& clock_;
  std::string appKey_, adType_;
  AdListener listener_;
  Owner listenerOwner_;
  bool fill_ = true, loaded_ = false, initialised_ = false;
  std::optional<double> fillAt_;
  Group* view_ = nullptr;
  Text* countdown_ = nullptr;
  Group* closeButton_ = nullptr;
  double shownAt_ = 0;
};

}  // namespace engine
