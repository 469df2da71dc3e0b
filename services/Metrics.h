#pragma once
// pailpop-server's counters, in the Prometheus text format: requests by route, command and
// status, latency per route, store errors, refusals by reason, open connections and the photo
// store's size. Label values come from fixed sets (RequestRecord), so the series stay few.
// Safe from many threads at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "services/RequestLog.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace services {

class AccessLog;

class Metrics {
 public:
  void record(const RequestRecord& r);
  // Counts `server`'s open connections: call after the pool is chosen and before it listens.
  void watchConnections(httplib::Server& server);
  // Reports the lines `log` dropped; `log` outlives every render.
  void watchLog(const AccessLog& log) { log_ = &log; }
  // The exposition text; the photo store's size is left out when the store did not answer.
  std::string render(std::optional<int64_t> photoBytes) const;

  static constexpr std::array<double, 12> kBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                      0.1,   0.25,   0.5,   1,    2.5,   10};

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets.size()> counts{};  // each bucket alone; summed when shown
    uint64_t count = 0;
    double sum = 0;
  };

  mutable std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, std::string, int>, uint64_t> requests_;
  std::map<std::string, Histogram> latency_;
  std::map<std::string, uint64_t> refusals_;
  uint64_t storeErrors_ = 0;
  std::atomic<int64_t> openConnections_{0};
  const AccessLog* log_ = nullptr;
};

}  // namespace services
