#pragma once
// Local layer for push notifications: the test driver (or a developer) delivers messages.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/util/Lifetime.h"

namespace engine {

// message text, additional data (absent when none), whether the app is active
using PushCallback =
    std::function<void(const std::string&, const std::optional<nlohmann::json>&, bool)>;

class Push {
 public:
  // `cb` hears messages while `owner` lives; an empty owner refuses the call.
  void init(const std::string& appId, const std::string& senderNumber, PushCallback cb,
            Owner owner);
  // Delivered on the script thread; ignored before init and once the listener's owner is gone.
  void deliver(const std::string& message, const std::optional<nlohmann::json>& data);
  bool initialised() const { return cb_ && alive(owner_); }

 private:
  std::string appId_, sender_;
  PushCallback cb_;
  Owner owner_;
};

}  // namespace engine
