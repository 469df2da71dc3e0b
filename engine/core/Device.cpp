#include "engine/core/Device.h"

namespace engine {

const std::vector<DeviceProfile>& deviceProfiles() {
  // Pixel sizes of common portrait screens; the first is the smallest the content area allows.
  static const std::vector<DeviceProfile> table = {
      {"phone", 320, 480, "iPhone OS", "6.1", "iPhone"},
      {"iphone5", 640, 1136, "iPhone OS", "9.3", "iPhone"},
      {"iphone6", 750, 1334, "iPhone OS", "12.4", "iPhone"},
      {"android-wvga", 480, 800, "Android", "4.4", "Android phone"},
      {"android-fhd", 1080, 1920, "Android", "9", "Android phone"},
      {"ipad", 768, 1024, "iPhone OS", "9.3", "iPad"},
  };
  return table;
}

const DeviceProfile* findDeviceProfile(const std::string& name) {
  for (const auto& p : deviceProfiles())
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace engine
