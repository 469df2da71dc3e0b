#pragma once
// The simulator's command line, parsed (internal; tests check it).
#include <string>

#include "engine/core/Runtime.h"

namespace engine {

struct ParsedOptions {
  RuntimeOptions runtime;
  bool automation = false;
  bool help = false;
  std::string error;  // non-empty: the command line was wrong
};

ParsedOptions parseOptions(int argc, char** argv);

}  // namespace engine
