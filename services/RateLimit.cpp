/*
 * Charges requests against token buckets held in memory under one mutex, refilling a bucket only
 * when its address asks again, from the time since it last asked.
 */
#include "services/RateLimit.h"

#include <algorithm>

namespace services {

bool RateLimiter::take(const std::string& address, Clock::time_point now, double cost) {
  if (limit_.perSecond <= 0) return true;
  std::lock_guard lock(mutex_);
  // `now` may be taken before the lock, so it can lie behind b.at; such a span counts as zero.
  // With burst 5 and perSecond 2, an empty bucket holds 3 tokens after 1.5 s.
  const auto refilled = [&](const Bucket& b) {
    const double seconds = std::chrono::duration<double>(now - b.at).count();
    return std::min(limit_.burst, b.tokens + std::max(0.0, seconds) * limit_.perSecond);
  };
  // A bucket refills completely in burst / perSecond; after that it is the same as none.
  const auto fullAfter = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(limit_.burst / limit_.perSecond));
  if (now - prunedAt_ > std::max<Clock::duration>(fullAfter, std::chrono::seconds(10))) {
    std::erase_if(buckets_, [&](const auto& kv) { return refilled(kv.second) >= limit_.burst; });
    prunedAt_ = now;
  }
  auto [it, fresh] = buckets_.try_emplace(address, Bucket{limit_.burst, now});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = refilled(b);
    b.at = now;
  }
  if (b.tokens < cost) return false;
  b.tokens -= cost;
  return true;
}

}  // namespace services
