#include "services/GuardedServer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

namespace services {

namespace {

using Clock = std::chrono::steady_clock;

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (rc != 0) return;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> serv{};
  if (getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host.data(), host.size(), serv.data(),
                  serv.size(), NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host.data();
    port = std::atoi(serv.data());
  }
}

// Waits for `events` on `fd`; false on a time-out or an error.
bool waitFor(int fd, short events, Clock::duration timeout) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, left.count())));
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

// A connection's stream, as the library's own, but whose reads end at a deadline that the
// server moves as each request goes: the head's, then the body's, none once the body is in.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int fd, Clock::duration readTimeout, Clock::duration writeTimeout)
      : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  void readBy(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
  // A read found the deadline passed: the connection is not to be used again.
  bool expired() const { return expired_; }

  bool is_readable() const override {
    Clock::duration wait = readTimeout_;
    if (deadline_) {
      const auto left = *deadline_ - Clock::now();
      if (left <= Clock::duration::zero()) {
        expired_ = true;
        return false;
      }
      wait = std::min(wait, left);
    }
    if (waitFor(fd_, POLLIN, wait)) return true;
    if (deadline_ && Clock::now() >= *deadline_) expired_ = true;
    return false;
  }
  bool is_writable() const override { return waitFor(fd_, POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ < filled_) {
      const size_t n = std::min(size, filled_ - offset_);
      std::memcpy(ptr, buffer_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!is_readable()) return -1;
    // The library reads a head a byte at a time: read ahead into the buffer.
    if (size >= buffer_.size()) return receive(ptr, size);
    const ssize_t got = receive(buffer_.data(), buffer_.size());
    if (got <= 0) return got;
    filled_ = static_cast<size_t>(got);
    offset_ = std::min(size, filled_);
    std::memcpy(ptr, buffer_.data(), offset_);
    return static_cast<ssize_t>(offset_);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t receive(char* ptr, size_t size) {
    for (;;) {
      const ssize_t n = recv(fd_, ptr, size, 0);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  const int fd_;
  const Clock::duration readTimeout_, writeTimeout_;
  std::optional<Clock::time_point> deadline_;
  mutable bool expired_ = false;
  std::array<char, 4096> buffer_{};
  size_t offset_ = 0, filled_ = 0;
};

// Sends a refused connection away with a reply, without reading its request; what the peer has
// sent is read and dropped for a moment so that closing does not reset the connection before the
// reply is read.
void refuse(int fd) {
  static constexpr char kReply[] =
      "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 39\r\n\r\n"
      "Too many connections from your address.";
  (void)send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(100);
  char drop[4096];
  while (waitFor(fd, POLLIN, until - Clock::now())) {
    if (recv(fd, drop, sizeof drop, 0) <= 0) break;
  }
}

}  // namespace

GuardedServer::GuardedServer(const ConnectionLimits& limits, const ConnectionGuard& guard)
    : limits_(limits), guard_(guard) {}

size_t GuardedServer::openConnections() {
  std::lock_guard lock(mutex_);
  return counted_;
}

size_t GuardedServer::openConnections(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto it = perAddress_.find(address);
  return it == perAddress_.end() ? 0 : it->second;
}

size_t GuardedServer::connectionsInRequest(const std::string& address) {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& o : open_)
    if (!o.evicted && !o.waiting && o.address == address) ++n;
  return n;
}

bool GuardedServer::admit(const std::string& address, int fd, Handle& handle) {
  std::lock_guard lock(mutex_);
  size_t& held = perAddress_[address];
  // A small pool keeps a quarter at most in reserve.
  const size_t shared = std::max<size_t>(
      1, limits_.maxThreads - std::min(guard_.reserveThreads, limits_.maxThreads / 4));
  const bool atLimit = guard_.perAddress > 0 && held >= guard_.perAddress;
  if (atLimit || (held > 0 && counted_ >= shared)) {
    // Make room by closing this address's connection that has waited longest for a head.
    auto victim = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->evicted || !it->waiting || it->address != address) continue;
      if (victim == open_.end() || it->since < victim->since) victim = it;
    }
    if (victim == open_.end()) {
      if (held == 0) perAddress_.erase(address);
      return false;
    }
    victim->evicted = true;
    shutdown(victim->fd, SHUT_RDWR);
    --held;
    --counted_;
  }
  ++held;
  ++counted_;
  handle = open_.insert(open_.end(), Open{address, fd, true, Clock::now(), false});
  return true;
}

void GuardedServer::release(Handle handle) {
  std::lock_guard lock(mutex_);
  if (!handle->evicted) {
    auto it = perAddress_.find(handle->address);
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
    --counted_;
  }
  open_.erase(handle);
}

void GuardedServer::setWaiting(Handle handle, bool waiting) {
  std::lock_guard lock(mutex_);
  handle->waiting = waiting;
  handle->since = Clock::now();
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  const auto accepted = Clock::now();
  std::string address;
  int port = 0;
  addressOf(sock, true, address, port);
  Handle handle;
  if (!admit(address, sock, handle)) {
    refuse(sock);
    close(sock);
    return false;
  }

  DeadlineStream stream(
      sock, std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_),
      std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
  const auto keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);
  bool ok = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // Waits for the next request's first byte a bounded time, in steps, so that a stopping
    // server is noticed.
    const auto idleUntil = Clock::now() + keepAlive;
    bool readable = false;
    while (!readable && svr_sock_ != INVALID_SOCKET && Clock::now() < idleUntil) {
      readable = waitFor(
          sock, POLLIN,
          std::min<Clock::duration>(std::chrono::milliseconds(100), idleUntil - Clock::now()));
    }
    if (!readable) break;
    const bool first = left == keep_alive_max_count_;
    stream.readBy((first ? accepted : Clock::now()) + guard_.headTime);
    bool closed = false;
    ok = process_request(stream, left == 1, closed, [&](httplib::Request&) {
      // The head is in: the body has its own deadline, and the connection is in a request.
      stream.readBy(Clock::now() + guard_.bodyTime);
      setWaiting(handle, false);
    });
    setWaiting(handle, true);
    if (!ok || closed || stream.expired()) break;
  }
  shutdown(sock, SHUT_RDWR);
  // Out of the table first: another thread may shut the socket only while it is listed, so the
  // number cannot have been reused by then.
  release(handle);
  close(sock);
  return ok;
}

}  // namespace services
