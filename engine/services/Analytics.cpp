#include "engine/services/Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

namespace engine {

Analytics::Analytics(std::filesystem::path logFile) : logFile_(std::move(logFile)) {}

void Analytics::init(const std::string& appName, const std::string& trackingId) {
  appName_ = appName;
  trackingId_ = trackingId;
}

void Analytics::logEvent(const std::string& category, const std::string& action) {
  events_.push_back({category, action});
  const nlohmann::json line = {
      {"app", appName_}, {"trackingId", trackingId_}, {"category", category}, {"action", action}};
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::error_code ec;
  std::filesystem::create_directories(logFile_.parent_path(), ec);
  // One append per line, so a line is never split by another writer or a crash in between.
  int fd = ::open(logFile_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the log is a convenience; the events stay in memory
  ssize_t n;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
}

}  // namespace engine
