#pragma once
// The console the game and the runtime write diagnostics to. In automation mode stdout belongs
// to the driver, so the console always writes to stderr; tests can read back what was written.
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Console {
 public:
  void print(std::string_view line);
  // Reports a missing or broken resource once per name.
  void reportOnce(std::string_view key, std::string_view line);
  const std::vector<std::string>& lines() const { return lines_; }
  void setEcho(bool toStderr) { echo_ = toStderr; }

 private:
  std::vector<std::string> lines_;
  std::vector<std::string> reported_;
  bool echo_ = true;
};

}  // namespace engine
