// Slow and numerous connections from one address must not lock out the others.
#include "services/GuardedServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ServerFixture.h"

namespace services::test {
namespace {

using namespace std::chrono_literals;

class Guard : public ServerFixture {
 protected:
  void SetUp() override {}  // each test starts the server it needs
  void TearDown() override {
    for (int fd : fds_) close(fd);
    stop();
  }

  // A connection from `from` (any loopback address), closed at the end of the test.
  int connectFrom(const char* from) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    timeval tv{3, 0};  // nothing here waits that long on a server that works
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    fds_.push_back(fd);
    return fd;
  }
  static void say(int fd, const std::string& s) {
    ASSERT_EQ(send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // Everything the server sends until it closes (or the receive time-out).
  static std::string replyOf(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // True once the server has closed `fd`, within `within`; what it sent before is in `said`.
  static bool closedWithin(int fd, std::chrono::milliseconds within, std::string& said) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char buf[512];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        said.append(buf, static_cast<size_t>(n));
        continue;
      }
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
  }
  // The game's start-up ping from `from`, on a connection of its own.
  std::string pingFrom(const char* from) {
    int fd = connectFrom(from);
    const std::string body = fixed("");
    say(fd,
        "POST /pailpop-api/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    return replyOf(fd);
  }
  static constexpr const char* kSlowHead = "GET /frothify/conntest.asp HTTP/1.1\r\nX-Slow: a";

  std::vector<int> fds_;
};

// Each way one address could take every worker: by its share of connections (counted from
// acceptance, before any head is complete), or by the pool's size when it has no share.
TEST_F(Guard, SlowHeadsFromOneAddressLeaveAPingFromAnotherAnswered) {
  struct Case {
    const char* name;
    size_t maxThreads;
    size_t perAddress;
    size_t heldAtMost;  // by the slow address
  } cases[] = {{"per-address share", 64, 8, 8}, {"worker reserve", 16, 0, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connectionLimits_.maxThreads = c.maxThreads;
    connectionLimits_.readTimeoutSeconds = 30;  // the slow heads outlast the test
    connectionGuard_.perAddress = c.perAddress;
    connectionGuard_.reserveThreads = 4;
    start(unlimited());
    for (int i = 0; i < 100; ++i) say(connectFrom("127.0.0.1"), kSlowHead);
    const std::string reply = pingFrom("127.0.0.2");
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\"status\":true"), std::string::npos) << reply;
    EXPECT_LE(server_->openConnections("127.0.0.1"), c.heldAtMost);
    for (int fd : fds_) close(fd);
    fds_.clear();
    stop();
  }
}

// A peer that sends a byte now and then, each well within the read time-out, is cut off when its
// head (or its body) is not complete in time.
TEST_F(Guard, ATricklingRequestIsCutAtItsDeadline) {
  connectionLimits_.readTimeoutSeconds = 30;
  connectionGuard_.headTime = 300ms;
  connectionGuard_.bodyTime = 300ms;
  start(unlimited());
  struct Case {
    const char* name;
    std::string start;
  } cases[] = {
      {"head", "GET /frothify/conntest.asp HTTP/1.1\r\n"},
      {"body",
       "POST /pailpop-api/ HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 1000\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectFrom("127.0.0.1");
    say(fd, c.start);
    bool closed = false;
    std::string said;
    const auto started = std::chrono::steady_clock::now();
    while (!closed && std::chrono::steady_clock::now() - started < 3s) {
      closed = send(fd, "a", 1, MSG_NOSIGNAL) != 1 || closedWithin(fd, 50ms, said);
    }
    EXPECT_TRUE(closed) << "still open after 3 s of trickling";
    EXPECT_EQ(said.find("200 OK"), std::string::npos) << said;
  }
}

// An address at its limit: an idle kept-alive connection of its own makes room for a new one;
// connections inside a request do not, and the new one is refused.
TEST_F(Guard, AnAddressAtItsLimitClosesItsIdleConnectionsFirst) {
  connectionLimits_.keepAliveSeconds = 30;
  connectionLimits_.readTimeoutSeconds = 30;
  connectionGuard_.perAddress = 4;
  start(unlimited());
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port_));
    idle.back()->set_keep_alive(true);
    ASSERT_TRUE(idle.back()->Get("/frothify/conntest.asp"));
  }
  // Each new connection closes one of the idle ones; the players behind them connect again.
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port_));
    idle.back()->set_keep_alive(true);
  }
  for (int round = 0; round < 3; ++round) {
    for (auto& c : idle) {
      auto r = c->Get("/frothify/conntest.asp");
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 200);
    }
  }
  EXPECT_LE(server_->openConnections("127.0.0.1"), 4u);

  // Four connections inside a request (head sent, body still coming) fill the address. The
  // closed clients are gone from the server's count first, and the four heads read, so that
  // nothing idle is left to make room.
  idle.clear();
  for (int i = 0; i < 3000 && server_->openConnections("127.0.0.1") > 0; ++i)
    std::this_thread::sleep_for(1ms);
  for (int i = 0; i < 4; ++i) {
    say(connectFrom("127.0.0.1"),
        "POST /pailpop-api/ HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 1000\r\n\r\nk=");
  }
  for (int i = 0; i < 3000 && server_->connectionsInRequest("127.0.0.1") < 4; ++i)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(server_->connectionsInRequest("127.0.0.1"), 4u);
  httplib::Client fifth("127.0.0.1", port_);
  auto refused = fifth.Get("/frothify/conntest.asp");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->get_header_value("Connection"), "close");
  EXPECT_NE(pingFrom("127.0.0.2").find("\"status\":true"), std::string::npos);
}

}  // namespace
}  // namespace services::test
