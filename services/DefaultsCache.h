#pragma once
// The defaults every reply carries, read from the database at most once a second: each store
// keeps one, so a change from the admin (or another server) is seen within a second.
#include <chrono>
#include <mutex>
#include <optional>

#include "services/Store.h"

namespace services {

class DefaultsCache {
 public:
  // The cached defaults while fresh, else `read()`'s, which are kept when they succeed.
  template <typename Read>
  StoreResult<Defaults> get(Read&& read) {
    using namespace std::chrono;
    {
      std::lock_guard lock(mutex_);
      if (cached_ && steady_clock::now() - readAt_ < seconds(1)) {
        return {*cached_, StoreError::none};
      }
    }
    StoreResult<Defaults> d = read();
    if (d.ok()) {
      std::lock_guard lock(mutex_);
      cached_ = *d.value;
      readAt_ = steady_clock::now();
    }
    return d;
  }
  // Forgets the cached value (this process just changed the defaults).
  void invalidate() {
    std::lock_guard lock(mutex_);
    cached_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<Defaults> cached_;
  std::chrono::steady_clock::time_point readAt_{};
};

}  // namespace services
