#pragma once
// The simulator's command line, parsed (internal; tests check it).
#include <ctime>
#include <optional>
#include <string>

#include "engine/core/Runtime.h"

namespace engine {

struct ParsedOptions {
  RuntimeOptions runtime;
  // Local wall-clock time the run starts at, set before the game starts.
  std::optional<std::tm> clock;
  bool automation = false;
  bool help = false;
  std::string error;  // non-empty: the command line was wrong
};

ParsedOptions parseOptions(int argc, char** argv);
// A device of any size: "WxH" or "WxH@platform" (ios or android; ios when not given). Empty
// with `error` set when the text is not one.
std::optional<DeviceProfile> customDevice(const std::string& text, std::string& error);

}  // namespace engine
