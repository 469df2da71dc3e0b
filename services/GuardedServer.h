#pragma once
// The HTTP server with a guard on each connection, from the moment it is accepted:
//  - a request's head must be complete within `ConnectionGuard::headTime` of the connection's
//    first byte (or of its acceptance, for its first request), and its body within `bodyTime`
//    of the head: a peer that trickles a byte now and then no longer holds a worker for as long
//    as bytes come;
//  - each address holds at most `perAddress` connections, counted from acceptance whatever they
//    are doing; when it is at its limit, its connection that has waited longest for a request
//    head (an idle kept-alive one, or a slow one) is closed to make room, so that players behind
//    one address do not lock each other out; only when every one of its connections is inside a
//    request is a new one refused;
//  - the last `reserveThreads` workers go only to addresses that hold no connection yet, so that
//    one address (or a few) filling the pool leave room for everyone else.
// The library serves each connection as one task on one worker; this class replaces that task's
// loop with the same loop over a stream that keeps these deadlines.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "services/HttpServer.h"

namespace services {

struct ConnectionGuard {
  std::chrono::milliseconds headTime{10'000};
  // Long enough for the largest photo over a slow mobile link (5.6 MB at about 20 KB/s).
  std::chrono::milliseconds bodyTime{300'000};
  size_t perAddress = 64;      // connections one address may hold (0: any number)
  size_t reserveThreads = 16;  // of ConnectionLimits::maxThreads, a quarter of them at most
};

class GuardedServer : public httplib::Server {
 public:
  GuardedServer(const ConnectionLimits& limits, const ConnectionGuard& guard);

  // Connections open now, and those of one address.
  size_t openConnections();
  size_t openConnections(const std::string& address);
  // Those of one address inside a request (head read, reply not yet sent): never closed to make
  // room.
  size_t connectionsInRequest(const std::string& address);

 private:
  struct Open {
    std::string address;
    int fd = -1;          // a duplicate, so that another thread may shut it while it is served
    bool waiting = true;  // for a request head: may be closed to make room
    std::chrono::steady_clock::time_point since;
    bool evicted = false;
  };
  using Handle = std::list<Open>::iterator;

  bool process_and_close_socket(socket_t sock) override;
  // Counts the connection, closing another of its address if it must; false when refused.
  bool admit(const std::string& address, int fd, Handle& handle);
  void release(Handle handle);
  void setWaiting(Handle handle, bool waiting);

  const ConnectionLimits limits_;
  const ConnectionGuard guard_;
  std::mutex mutex_;
  std::list<Open> open_;
  size_t counted_ = 0;  // entries of open_ not evicted
  std::unordered_map<std::string, size_t> perAddress_;
};

}  // namespace services
