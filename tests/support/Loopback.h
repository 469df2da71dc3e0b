#pragma once
// Loopback network pieces: a port nothing listens on, and a recording stand-in for the game
// server.
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

// A loopback port that nothing listens on (bound for a moment, never listened, closed).
int closedPort();

// A loopback HTTP server standing where the game server's address points. It records every
// request to "/pailpop-api/" and answers it by forwarding to the real game server when one is
// given, else with a canned reply. A test may hold replies back to play a slow server.
class RecordingServer {
 public:
  struct Request {
    std::string body;
    std::string contentType, acceptLanguage;
    std::string reply;
  };

  explicit RecordingServer(int upstreamPort = 0);
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // The next replies, in order, instead of the upstream's.
  void cannedReplies(std::vector<std::string> replies);
  // Requests wait until released; by default every request is answered at once.
  void holdReplies();
  void releaseOne();
  // Every held request and every later one answered at once again.
  void releaseAll();
  // Forwards every request but answers every n-th forwarded one with nothing, as a connection
  // lost after the server did the work would (0: none).
  void dropEveryNth(int n);
  std::vector<Request> requests() const;
  std::size_t count() const;

 private:
  int upstream_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Request> requests_;
  std::vector<std::string> canned_;
  std::size_t released_ = static_cast<std::size_t>(-1);
  int dropEvery_ = 0;
  int forwarded_ = 0;
  bool stopping_ = false;
};

}  // namespace test
