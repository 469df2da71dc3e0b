#pragma once
// The loading screen's contract as an overlay: it waits for a rewarded video and answers whether
// one became ready before the wait limit.
#include "app/ui/SceneNames.h"
#include "engine/scene/Scene.h"

namespace app {

struct AdWaitParams {};

struct AdWaitResult {
  bool ready = false;  // false: the wait limit passed first
};

inline constexpr engine::OverlayContract<AdWaitParams, AdWaitResult> kAdWaitOverlay{
    scene::kLoading};

}  // namespace app
