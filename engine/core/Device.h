#pragma once
#include <string>
#include <vector>

namespace engine {

struct DeviceProfile {
  std::string name;             // "iphone5", "android-fhd", ...
  int pixelWidth = 320, pixelHeight = 480;
  std::string platformName;     // "iPhone OS" or "Android"
  std::string platformVersion;  // "9", "12.4", ...
  std::string model;
};

// The simulator's device table.
const std::vector<DeviceProfile>& deviceProfiles();
const DeviceProfile* findDeviceProfile(const std::string& name);

struct DeviceInfo {
  DeviceProfile profile;
  bool isSimulator = true;      // the app runs in the engine's simulator
  std::string language = "en";  // user-interface language preference ("en-US")
};

}  // namespace engine
