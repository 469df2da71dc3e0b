#pragma once
#include <string>
#include <vector>

namespace engine {

struct DeviceProfile {
  std::string name;  // "iphone5", "android-fhd", ...
  int pixelWidth = 320, pixelHeight = 480;
  std::string platformName;     // "iPhone OS" or "Android"
  std::string platformVersion;  // "9", "12.4", ...
  std::string model;
};

// The simulator's device table.
const std::vector<DeviceProfile>& deviceProfiles();
const DeviceProfile* findDeviceProfile(const std::string& name);
// The profile the simulator starts with when none is named ("iphone5").
inline const char* kDefaultDevice = "iphone5";

struct DeviceInfo {
  DeviceProfile profile;
  std::vector<std::string> fontNames;  // installed font families
  bool isSimulator = true;             // the app runs in the engine's simulator
  std::string language = "en";         // user-interface language preference ("en-US")
};

}  // namespace engine
