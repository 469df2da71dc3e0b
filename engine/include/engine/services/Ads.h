#pragma once
// Local layer for the rewarded-video ad network. A simulated network "fills" a video a short
// while after initialisation and after each close; showing one puts a full-screen video with a
// countdown and a close control above everything; closing it reports "closed" to the listener
// and loads the next. Fill can be turned off (no video ever becomes ready).
#include <functional>
#include <string>

#include "engine/util/Lifetime.h"

namespace engine {

enum class AdPhase { Loaded, Shown, Closed, Failed };

struct AdEvent {
  AdPhase phase = AdPhase::Loaded;
  std::string type;  // "rewardedVideo"
};
using AdListener = std::function<void(const AdEvent&)>;

class Ads {
 public:
  virtual ~Ads() = default;
  // `listener` hears the network while `owner` lives; an empty owner refuses the call.
  virtual void init(const std::string& appKey, const std::string& adType, AdListener listener,
                    Owner owner) = 0;
  virtual bool isLoaded(const std::string& adType) const = 0;
  // False when no video was ready.
  virtual bool show(const std::string& adType) = 0;
  // Driver controls.
  virtual void setFill(bool on) = 0;
  virtual bool isShowing() const = 0;
  virtual void closeShowing() = 0;
};

}  // namespace engine
