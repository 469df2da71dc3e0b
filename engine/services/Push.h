#pragma once
// Local layer for push notifications: the test driver (or a developer) delivers messages.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace engine {

// message text, additional data (absent when none), whether the app is active
using PushCallback =
    std::function<void(const std::string&, const std::optional<nlohmann::json>&, bool)>;

class Push {
 public:
  void init(const std::string& appId, const std::string& senderNumber, PushCallback cb);
  // Delivered on the script thread; ignored before init.
  void deliver(const std::string& message, const std::optional<nlohmann::json>& data);
  bool initialised() const { return static_cast<bool>(cb_); }

 private:
  std::string appId_, sender_;
  PushCallback cb_;
};

}  // namespace engine
