/*
 * Obtains a loopback port from the system, and runs an HTTP server on its own thread whose handler
 * records each POST before answering it. Handlers and the test's thread share the request list,
 * the canned replies and the release count under one mutex. A handler sleeps until that count
 * passes its request's index, then takes a canned reply or forwards the body upstream.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace test {

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the system choose a free port, which getsockname then reads
  // back.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    addr.sin_port = htons(9);  // discard: not served on a test machine
  if (fd >= 0) ::close(fd);
  return ntohs(addr.sin_port);
}

RecordingServer::RecordingServer(int upstreamPort) : upstream_(upstreamPort) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    const std::size_t index = requests_.size();
    requests_.push_back({req.body, req.get_header_value("Content-Type"),
                         req.get_header_value("Accept-Language"), ""});
    // With two requests recorded, holdReplies sets released_ to 2, so the third (index 2) waits
    // until releaseOne makes it 3.
    cv_.wait(lock, [this, index] { return index < released_ || stopping_; });
    std::string reply;
    if (!canned_.empty()) {
      reply = canned_.front();
      canned_.erase(canned_.begin());
    } else if (upstream_) {
      // Unlocked for the round trip, so that other requests can be recorded meanwhile.
      lock.unlock();
      httplib::Client client("127.0.0.1", upstream_);
      auto r = client.Post("/pailpop-api/", req.body, "application/x-www-form-urlencoded");
      reply = r ? r->body : "";
      lock.lock();
      if (dropEvery_ > 0 && ++forwarded_ % dropEvery_ == 0) reply.clear();
    }
    // Found by index because the vector may have grown and moved its elements while the lock was
    // released.
    requests_[index].reply = reply;
    res.set_content(reply, "application/json");
  };
  server_.Post("/pailpop-api/", handle);
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Held handlers must wake and finish, or the join below would wait on them.
  cv_.notify_all();
  server_.stop();
  thread_.join();
}

void RecordingServer::cannedReplies(std::vector<std::string> replies) {
  std::lock_guard lock(mutex_);
  canned_ = std::move(replies);
}

void RecordingServer::holdReplies() {
  std::lock_guard lock(mutex_);
  released_ = requests_.size();
}

void RecordingServer::releaseOne() {
  {
    std::lock_guard lock(mutex_);
    ++released_;
  }
  cv_.notify_all();
}

void RecordingServer::dropEveryNth(int n) {
  std::lock_guard lock(mutex_);
  dropEvery_ = n;
}

void RecordingServer::releaseAll() {
  {
    std::lock_guard lock(mutex_);
    released_ = static_cast<std::size_t>(-1);
  }
  cv_.notify_all();
}

std::vector<RecordingServer::Request> RecordingServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t RecordingServer::count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

}  // namespace test
