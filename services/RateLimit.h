#pragma once
// Per-address token buckets: each address may send `burst` requests at once and then `perSecond`
// more every second. Safe from many threads at once.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace services {

struct RateLimit {
  double perSecond = 0;  // 0: no limit
  double burst = 0;
};

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RateLimiter(RateLimit limit) : limit_(limit) {}

  // Takes `cost` tokens from the address's bucket; false (and nothing taken) when it holds fewer.
  bool take(const std::string& address, Clock::time_point now = Clock::now(), double cost = 1);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at;
  };

  RateLimit limit_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  // Full buckets are forgotten now and then, so that the table holds only recent addresses.
  Clock::time_point prunedAt_{};
};

}  // namespace services
