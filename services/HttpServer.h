#pragma once
// How pailpop-server's HTTP library is set up so that idle and slow clients cannot delay others.
// The library gives every connection a thread of its own for as long as it is open; so
//  - the listening socket's queue holds SOMAXCONN connections, not the library's 5, so that a
//    burst of new connections is not sent back to retry after a second;
//  - a kept-alive connection is closed after a short idle time and a bounded number of requests;
//  - the worker pool grows with the connections (up to a large cap) instead of being a dozen
//    threads that a dozen idle connections fill;
//  - one address may keep only so many connections open, and a request head and body must arrive
//    in bounded times (GuardedServer).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace services {

struct ConnectionLimits {
  size_t maxThreads = 1024;  // connections served at once; more wait to be accepted
  int keepAliveSeconds = 2;  // an idle kept-alive connection is closed after this
  size_t requestsPerConnection = 100;
  int readTimeoutSeconds = 5;  // the longest pause within a request
  int writeTimeoutSeconds = 10;
};

// A pool that starts a thread whenever a task finds none idle, up to `maxThreads`; threads are
// kept for the next tasks and joined at shutdown.
class GrowingPool final : public httplib::TaskQueue {
 public:
  explicit GrowingPool(size_t maxThreads) : max_(maxThreads) {}
  ~GrowingPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;
  size_t threads();

 private:
  void work();

  const size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// The listening socket, as the library created it.
class ListenSocket {
 public:
  // Widens the queue of connections waiting to be accepted; call once the port is bound.
  void widenBacklog() const;

 private:
  friend ListenSocket applyConnectionLimits(httplib::Server&, const ConnectionLimits&);
  std::shared_ptr<std::atomic<int>> fd_ = std::make_shared<std::atomic<int>>(-1);
};

// Sets the pool, the time-outs and the request bound on `server`, before it binds its port.
ListenSocket applyConnectionLimits(httplib::Server& server, const ConnectionLimits& limits);

}  // namespace services
