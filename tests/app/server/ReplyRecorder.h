#pragma once
// A game-server callback for tests: counts its calls and keeps the last reply.
#include <nlohmann/json.hpp>
#include <optional>

#include "app/server/Api.h"

namespace app::test {

struct Reply {
  int calls = 0;
  std::optional<nlohmann::json> value;
  ApiCallback callback() {
    return [this](const std::optional<nlohmann::json>& r) {
      ++calls;
      value = r;
    };
  }
};

}  // namespace app::test
