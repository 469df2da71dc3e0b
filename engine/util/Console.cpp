#include "engine/util/Console.h"

#include <algorithm>
#include <cstdio>

namespace engine {

void Console::print(std::string_view line) {
  lines_.emplace_back(line);
  if (echo_) {
    // stderr, never stdout: in automation mode stdout carries only the driver's answers.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
}

void Console::reportOnce(std::string_view key, std::string_view line) {
  if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
  reported_.emplace_back(key);
  print(line);
}

}  // namespace engine
