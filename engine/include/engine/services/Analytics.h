#pragma once
// Local layer for the analytics service: events are kept in order and appended as JSON lines to
// "analytics.jsonl" in the caches folder.
#include <filesystem>
#include <string>
#include <vector>

namespace engine {

struct AnalyticsEvent {
  std::string category;
  std::string action;
};

class Analytics {
 public:
  explicit Analytics(std::filesystem::path logFile);
  void init(const std::string& appName, const std::string& trackingId);
  void logEvent(const std::string& category, const std::string& action);
  const std::vector<AnalyticsEvent>& events() const { return events_; }
  bool initialised() const { return !appName_.empty(); }

 private:
  std::filesystem::path logFile_;
  std::string appName_, trackingId_;
  std::vector<AnalyticsEvent> events_;
};

}  // namespace engine
