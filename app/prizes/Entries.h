#pragma once
// The entries overlay's contract: opened for one product of the store, it answers how it closed.
#include <nlohmann/json.hpp>

#include "app/ui/SceneNames.h"
#include "engine/scene/Scene.h"

namespace app {

struct EntryParams {
  nlohmann::json product;  // a product record as the store keeps it
};

struct EntryResult {
  bool added = false;  // the server accepted the entries of this showing
  int entries = 0;     // the count chosen (bought, when added)
};

inline constexpr engine::OverlayContract<EntryParams, EntryResult> kEntriesOverlay{scene::kEntry};

}  // namespace app
