#pragma once
// The rewarded video's state between the scenes that ask for one (the coin offer, earning coins)
// and the ad listener that hears it close.
#include "engine/util/Lifetime.h"

namespace app {

struct RewardedVideo {
  // The reward to run once when the next rewarded video closes, while its owner (the scene that
  // asked for the video) lives; a later set replaces it.
  engine::OwnedCallback<> onComplete;
  bool adTimedOut = false;  // the loading screen gave up waiting for a video
};

}  // namespace app
