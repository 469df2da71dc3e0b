// The real program killed with SIGKILL in the middle of a load keeps every write it acknowledged.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <vector>

#include "PgTestDatabase.h"
#include "Pictures.h"
#include "ServerFixture.h"
#include "services/PostgresStore.h"
#include "support/ServerProcess.h"

// Runs the server program as a separate process, loads it from eight HTTP clients at once, kills
// it in mid-load and checks that the acknowledged writes are still there. Each client notes a
// write in its own Acked record only after the reply has arrived. A second server process then
// gets the same store and is asked over HTTP about registrations and photos, and at the end the
// store is opened directly to compare balances. The test is instantiated for SQLite and for
// PostgreSQL.
extern char** environ;

namespace services::test {
namespace {

class Durability : public ::testing::TestWithParam<StoreKind> {};

TEST_P(Durability, KillNineInTheMiddleOfALoadKeepsEveryAcknowledgedWrite) {
  TempDir dir;
  const auto keyFile = dir.path() / "key";
  std::ofstream(keyFile) << kKey << "\n";
  const auto data = dir.path() / "data";
  PgTestDatabase db;
  // Availability matters only when PostgreSQL is the store under test, so the SQLite run goes
  // ahead without it.
  if (GetParam() == StoreKind::postgres && !db.available()) GTEST_SKIP() << "no PostgreSQL";
  const std::vector<std::string> storeArgs = GetParam() == StoreKind::sqlite
                                                 ? std::vector<std::string>{"--data", data.string()}
                                                 : std::vector<std::string>{"--database", db.url()};

  constexpr int kClients = 8;
  // Each client thread writes to its own element alone and the main thread reads them after
  // join(), so no lock is needed. The vector has its full size before the threads start and must
  // not be resized while they run.
  struct Acked {
    std::string pid;
    int64_t coins = -1;       // last acknowledged balance
    bool registered = false;  // registration acknowledged
    std::vector<std::string> photos;
  };
  std::vector<Acked> acked(kClients);
  {
    ::test::ServerProcess server({.store = storeArgs, .keyFile = keyFile, .unlimited = true});
    ASSERT_GT(server.port(), 0);
    std::atomic<int> requests{0};
    std::atomic<int> running{kClients};
    // Acknowledged coins calls of each client: the load goes on until every client has a few
    // (the scheduler may serve some connections much later than others), so that each kind of
    // write is in flight when the server dies.
    std::vector<std::atomic<int>> perClient(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        // Lowers running on every way out of the thread, early returns included, so the waiting
        // loop notices when no client is left.
        struct Done {
          std::atomic<int>& n;
          ~Done() { --n; }
        } done{running};
        httplib::Client http("127.0.0.1", server.port());
        http.set_read_timeout(5, 0);
        const std::string photo = base64(jpegOf(16, 16));
        const std::string fixedPart = "k=" + kKey + "&plat=2&did=android+9&pid=";
        // Returns null for whatever is not an acknowledgement: no reply, a status other than 200,
        // text that is not JSON, or status false. parse() is told not to throw, since an exception
        // leaving the thread would end the whole test program.
        auto call = [&](const std::string& body) -> nlohmann::json {
          auto res = http.Post("/pailpop-api/", body, "application/x-www-form-urlencoded");
          if (!res || res->status != 200) return nullptr;
          auto j = nlohmann::json::parse(res->body, nullptr, false);
          return j.is_object() && j.value("status", false) ? j : nullptr;
        };
        auto ping = call(fixedPart + "&");
        if (ping.is_null()) return;
        acked[c].pid = ping["pid"];
        const std::string me = fixedPart + acked[c].pid;
        if (!call(me + "&cmd=register&first=P" + std::to_string(c) +
                  "&last=Q&email=p%40q&phone=1&birth=1%2F1%2F2000&country=US")
                 .is_null()) {
          acked[c].registered = true;
        }
        // Has no end of its own: a client stops at its first failed call, which the kill brings
        // about. Amounts rise by one and are noted after the reply, so if 412 was the last one
        // acknowledged, the store may hold 412 or 413.
        for (int64_t amount = 1;; ++amount) {
          if (c == 0 && amount % 10 == 0) {
            // One client also uploads photos now and then.
            auto res = http.Post("/frothify/process.php", "image_file=" + photo,
                                 "application/x-www-form-urlencoded");
            if (!res) return;
            if (res->body.rfind("success::", 0) == 0)
              acked[c].photos.push_back(res->body.substr(9));
          }
          if (call(me + "&cmd=coins&amount=" + std::to_string(amount)).is_null()) return;
          acked[c].coins = amount;
          ++requests;
          ++perClient[c];
        }
      });
    }
    // Clients stop at the first failed call; then the load is over early and the checks below
    // show what failed.
    auto everyClientBusy = [&] {
      // Twenty acknowledged amounts also mean that client 0 has passed 10 and 20, the points where
      // it uploads a photo.
      return std::all_of(perClient.begin(), perClient.end(), [](auto& n) { return n >= 20; });
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((requests < 3000 || !everyClientBusy()) && running > 0 &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // These are EXPECT checks because a failing ASSERT would leave the function with threads still
    // joinable, which terminates the program. The kill has to come before join(), as it is what
    // stops the clients.
    EXPECT_GE(requests, 3000);
    EXPECT_TRUE(everyClientBusy());
    server.kill9();
    for (auto& t : clients) t.join();
  }

  // Restarted, the server knows every player and photo it acknowledged.
  ::test::ServerProcess restarted({.store = storeArgs, .keyFile = keyFile, .unlimited = true});
  ASSERT_GT(restarted.port(), 0);
  httplib::Client http("127.0.0.1", restarted.port());
  for (const auto& a : acked) {
    ASSERT_FALSE(a.pid.empty());
    auto res = http.Post("/pailpop-api/",
                         "k=" + kKey + "&pid=" + a.pid + "&plat=2&did=android+9&cmd=getuser",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    auto j = nlohmann::json::parse(res->body);
    EXPECT_EQ(j["status"], true) << a.pid;
    EXPECT_EQ(j["registered"], a.registered);
    for (const auto& id : a.photos) {
      auto page = http.Get("/frothified/" + id + "/");
      ASSERT_TRUE(page);
      EXPECT_EQ(page->status, 200) << id;
    }
  }
  EXPECT_FALSE(acked[0].photos.empty());
  // The second server is stopped before the store is opened directly, so that no server is working
  // on the data during the final checks.
  restarted.kill9();
  std::unique_ptr<Store> store;
  if (GetParam() == StoreKind::sqlite) {
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open((data / "pailpop.sqlite3").c_str(), &file), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    sqlite3_prepare_v2(file, "PRAGMA integrity_check", -1, &check, nullptr);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(file);
    store = SqliteStore::open(data / "pailpop.sqlite3");
  } else {
    store = PostgresStore::open(db.url(), 2);
  }
  ASSERT_TRUE(store);
  auto players = *store->players().value;
  for (const auto& a : acked) {
    auto it = std::find_if(players.begin(), players.end(), [&](auto& p) { return p.pid == a.pid; });
    ASSERT_NE(it, players.end());
    // The last acknowledged balance, or the one in flight when the server died.
    EXPECT_GE(it->coins, a.coins) << a.pid;
    EXPECT_LE(it->coins, a.coins + 1) << a.pid;
  }
}

// The last argument names the two runs Sqlite and Postgres in the test output, where they would
// otherwise be numbered.
INSTANTIATE_TEST_SUITE_P(Stores, Durability,
                         ::testing::Values(StoreKind::sqlite, StoreKind::postgres),
                         [](const auto& info) {
                           return info.param == StoreKind::sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace services::test
