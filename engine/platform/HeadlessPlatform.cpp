#include <ctime>

#include "engine/platform/Platform.h"

namespace engine {

void HeadlessPlatform::pollEvents(std::vector<PlatformEvent>& out) {
  for (auto& e : queued_) out.push_back(std::move(e));
  queued_.clear();
}

void HeadlessPlatform::waitForInput(double ms) {
  if (queued_.empty()) now_ += ms;
}

std::optional<std::int64_t> HeadlessPlatform::fixedWallClock() const {
  // Every headless run sees the same hour of the same weekday, whatever the machine's date.
  std::tm t{};
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 3;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&t));
}

std::unique_ptr<Platform> makeDefaultPlatform(bool headless, const Renderer& renderer,
                                              const ContentArea& content) {
  if (headless) return std::make_unique<HeadlessPlatform>();
  return makeSdlPlatform(renderer, content);
}

}  // namespace engine
