// Idle and slow clients must not delay the others.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "ServerFixture.h"

namespace services::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Connections : public ServerFixture {
 protected:
  void SetUp() override {}  // each test starts the server it needs

  // A TCP connection to the server that sends nothing at all.
  int silentConnection() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  }
  // A kept-alive client that has made one request and then stays idle.
  std::unique_ptr<httplib::Client> idleClient() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_keep_alive(true);
    auto r = c->Get("/frothify/conntest.asp");
    EXPECT_TRUE(r && r->status == 200);
    return c;
  }
};

TEST_F(Connections, IdleClientsDoNotHoldUpAPing) {
  // Idle connections outlast the test unless something else lets the ping through.
  connectionLimits_.keepAliveSeconds = 30;
  connectionLimits_.readTimeoutSeconds = 30;
  start(unlimited());
  std::vector<std::unique_ptr<httplib::Client>> idle;
  std::vector<int> silent;
  for (int i = 0; i < 64; ++i) idle.push_back(idleClient());
  for (int i = 0; i < 64; ++i) silent.push_back(silentConnection());
  httplib::Client fresh("127.0.0.1", port_);
  fresh.set_read_timeout(5, 0);
  auto res = fresh.Post("/pailpop-api/", fixed(""), "application/x-www-form-urlencoded");
  ASSERT_TRUE(res) << "the ping was not answered while 128 connections were idle";
  EXPECT_EQ(json::parse(res->body)["status"], true);
  for (int fd : silent) close(fd);
}

// A connection no longer counts once it has closed, whichever side closed it: a client that is
// sent away by the request bound, or that hangs up, may connect again at once.
TEST_F(Connections, AClosedConnectionNoLongerCountsAgainstItsAddress) {
  connectionGuard_.perAddress = 2;
  connectionLimits_.requestsPerConnection = 2;
  start(unlimited());
  {
    auto busy = idleClient();
    for (int i = 0; i < 20; ++i) {
      auto r = busy->Get("/frothify/conntest.asp");
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 200) << "request " << i << " on connection " << i / 2 + 1;
    }
  }
  for (int i = 0; i < 100 && server_->openConnections("127.0.0.1") > 0; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server_->openConnections("127.0.0.1"), 0u) << "a connection the bound ended counts";
  auto first = idleClient();
  auto second = idleClient();
  ASSERT_EQ(server_->openConnections("127.0.0.1"), 2u);
  first->stop();
  // The server sees the hang-up on its next read of that connection, within moments.
  for (int i = 0; i < 100 && server_->openConnections("127.0.0.1") > 1; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server_->openConnections("127.0.0.1"), 1u) << "the hung-up connection still counts";
}

TEST_F(Connections, AKeptAliveConnectionEndsAfterItsRequestBound) {
  connectionLimits_.requestsPerConnection = 3;
  start(unlimited());
  httplib::Client c("127.0.0.1", port_);
  c.set_keep_alive(true);
  std::vector<std::string> connectionHeaders;
  for (int i = 0; i < 3; ++i) {
    auto r = c.Get("/frothify/conntest.asp");
    ASSERT_TRUE(r);
    connectionHeaders.push_back(r->get_header_value("Connection"));
  }
  EXPECT_EQ(connectionHeaders, (std::vector<std::string>{"", "", "close"}));
}

TEST(SqliteStoreWal, TheWalIsEmptiedOnceTheStoreIsIdle) {
  TempDir dir;
  auto store = SqliteStore::open(dir.path() / "pailpop.sqlite3");
  ASSERT_TRUE(store);
  const Visit v{std::string(32, 'e'), 2, "x", 1};
  ASSERT_TRUE(store->createPlayer(v).ok());
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(store->setCoins(v, i, EarningBound::unbounded()).ok());
  const auto wal = dir.path() / "pailpop.sqlite3-wal";
  ASSERT_GT(std::filesystem::file_size(wal), 0u);
  for (int i = 0; i < 100 && std::filesystem::file_size(wal) > 0; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(std::filesystem::file_size(wal), 0u);
  EXPECT_EQ(store->players().value->at(0).coins, 299);
}

}  // namespace
}  // namespace services::test
