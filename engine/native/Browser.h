#pragma once
// Pages opened "in the system browser": recorded, printed, and on a desktop with a window handed
// to xdg-open.
#include <string>
#include <vector>

namespace engine {

class Console;

class Browser {
 public:
  Browser(Console& console, bool windowed);

  void open(const std::string& url);
  const std::vector<std::string>& opened() const { return urls_; }

 private:
  Console& console_;
  bool windowed_;
  std::vector<std::string> urls_;
};

}  // namespace engine
