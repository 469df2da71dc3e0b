#pragma once
// Text operations of the game-server protocol and the device's platform code and time block.
#include <ctime>
#include <optional>
#include <string>

#include "protocol/Form.h"

namespace app {

struct App;

class Utils {
 public:
  explicit Utils(App& app) : app_(app) {}

  // The protocol's form codec (protocol/Form.h), under the names the game's code uses.
  static std::string urlEncode(const std::string& text) { return protocol::formEncode(text); }
  static std::optional<std::string> urlEncode(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return protocol::formEncode(*text);
  }
  static std::string urldecode(const std::string& text) { return protocol::formDecode(text); }

  // 0 in the simulator; 1 on "iPhone OS" or "iOS", 2 on "Android", else -1 with a console line.
  int getPlatformCode() const;
  // The device description sent as "did": short platform name and OS version ("android 9").
  std::string deviceDescription() const;
  // 1 from 00:00 to 11:59 local time, 2 from 12:00 to 23:59.
  int getTimeBlock() const;
  // The same for a time already read, so a block and its date come from one clock read.
  static int timeBlockAt(const std::tm& local) { return local.tm_hour / 12 + 1; }

 private:
  App& app_;
};

}  // namespace app
