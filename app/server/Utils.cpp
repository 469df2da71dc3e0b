/*
 * Derives the platform code and device text that Api sends with every request, and the half-day
 * number, from the runtime's device profile and clock.
 */
#include "app/server/Utils.h"

#include "app/core/App.h"
#include "engine/core/Runtime.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"

namespace app {

int Utils::getPlatformCode() const {
  const auto& device = app_.rt.device();
  // Tested first, so a simulator yields 0 whatever platform name its profile carries.
  if (device.isSimulator) return 0;
  const auto& name = device.profile.platformName;
  if (name == "iPhone OS" || name == "iOS") return 1;
  if (name == "Android") return 2;
  app_.rt.console().print("Unknown platform: " + name);
  return -1;
}

std::string Utils::deviceDescription() const {
  const auto& p = app_.rt.device().profile;
  std::string name = p.platformName;
  if (name == "iPhone OS" || name == "iOS") {
    name = "ios";
  } else {
    // Only ASCII capitals shift, 'A' (65) to 'a' (97); other bytes stay as they are.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return name + " " + p.platformVersion;
}

int Utils::getTimeBlock() const { return timeBlockAt(app_.rt.clock().localTime()); }

}  // namespace app
