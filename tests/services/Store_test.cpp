// The promises of the Store interface, checked alike on the embedded SQLite store and on
// PostgreSQL (a real cluster: tools/test.sh starts one and names it in PAILPOP_TEST_DATABASE_URL).
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "PgTestDatabase.h"
#include "ServerFixture.h"
#include "services/PostgresStore.h"

namespace services::test {
namespace {

// A fresh, empty store of one kind for one test.
class StoreUnderTest {
 public:
  explicit StoreUnderTest(StoreKind kind) {
    if (kind == StoreKind::sqlite) {
      store_ = SqliteStore::open(dir_.path() / "pailpop.sqlite3");
    } else {
      pg_ = std::make_unique<PgTestDatabase>();
      if (pg_->available()) store_ = PostgresStore::open(pg_->url(), 8);
    }
  }
  Store* get() { return store_.get(); }
  PgTestDatabase* pg() { return pg_.get(); }

 private:
  TempDir dir_;
  std::unique_ptr<PgTestDatabase> pg_;
  std::unique_ptr<Store> store_;
};

class StoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    under_ = std::make_unique<StoreUnderTest>(GetParam());
    if (GetParam() == StoreKind::postgres && !under_->pg()->available()) {
      GTEST_SKIP() << "no PostgreSQL: set PAILPOP_TEST_DATABASE_URL (tools/test.sh starts one)";
    }
    ASSERT_TRUE(under_->get());
  }
  Store& store() { return *under_->get(); }

  Visit visit(const std::string& pid, int64_t at = 100) { return Visit{pid, 2, "android 9", at}; }
  std::string player(const std::string& pid, int64_t coins = 0, bool registered = false) {
    EXPECT_TRUE(store().createPlayer(visit(pid)).ok());
    if (coins) {
      EXPECT_TRUE(store().setCoins(visit(pid), coins, EarningBound::unbounded()).ok());
    }
    if (registered) {
      EXPECT_TRUE(store().saveRegistration(visit(pid), kAnn, false).ok());
    }
    return pid;
  }
  int64_t product(int64_t price, bool active = true) {
    ProductInput p;
    p.name = "Bike";
    p.coinsPerEntry = price;
    p.active = active;
    auto id = store().addProduct(p);
    EXPECT_TRUE(id.ok());
    return id.value.value_or(-1);
  }
  int64_t coinsOf(const std::string& pid) { return store().player(visit(pid)).value->coins; }

  static inline const Registration kAnn{"Ann", "Lee", "ann@example.com", "555", "2/3/1990", "USA"};
  std::unique_ptr<StoreUnderTest> under_;
};

TEST_P(StoreContract, PlayersAreCreatedVisitedAndRefusedWhenUnknown) {
  EXPECT_EQ(store().touch(visit("nobody")).error, StoreError::unknownPlayer);
  EXPECT_EQ(store().setCoins(visit("nobody"), 5, EarningBound::unbounded()).error,
            StoreError::unknownPlayer);
  EXPECT_EQ(store().peek("nobody").error, StoreError::unknownPlayer);
  player("p1");
  EXPECT_FALSE(store().touch(visit("p1", 200)).value->registered);
  ASSERT_TRUE(store().setCoins(visit("p1", 300), 1234, EarningBound::unbounded()).ok());
  EXPECT_EQ(coinsOf("p1"), 1234);
  // A second player with the same id is refused, not merged.
  EXPECT_FALSE(store().createPlayer(visit("p1")).ok());
  auto all = *store().players().value;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].lastSeen, 100);
  EXPECT_EQ(all[0].created, 100);
}

TEST_P(StoreContract, RegistrationIsSavedOnceAndUpdatesOnlyARegisteredPlayer) {
  player("p1");
  // An update before any registration changes nothing.
  EXPECT_EQ(store().saveRegistration(visit("p1"), kAnn, true).error, StoreError::notRegistered);
  EXPECT_FALSE(store().peek("p1").value->registered);
  ASSERT_TRUE(store().saveRegistration(visit("p1"), kAnn, false).ok());
  Registration changed = kAnn;
  changed.phone = "777";
  ASSERT_TRUE(store().saveRegistration(visit("p1"), changed, true).ok());
  auto rec = *store().player(visit("p1")).value;
  ASSERT_TRUE(rec.registration);
  EXPECT_TRUE(rec.state.registered);
  EXPECT_EQ(rec.registration->phone, "777");
  EXPECT_EQ(rec.registration->email, "ann@example.com");
}

TEST_P(StoreContract, EntriesAreBoughtOnlyWithTheRecordedBalance) {
  const int64_t bike = product(100);
  const int64_t retired = product(10, false);
  player("poor", 50, true);
  player("rich", 250, true);
  player("guest", 1000, false);
  struct Case {
    const char* pid;
    int64_t product, count, remaining;
    StoreError error;
    int64_t coinsAfter;
  };
  const Case cases[] = {
      {"guest", bike, 1, 900, StoreError::notRegistered, 1000},
      {"poor", bike, 1, 0, StoreError::notEnoughCoins, 50},
      {"rich", retired, 1, 240, StoreError::unknownProduct, 250},
      {"rich", 999, 1, 150, StoreError::unknownProduct, 250},
      {"rich", bike, 3, 0, StoreError::notEnoughCoins, 250},
      {"rich", bike, 2, 50, StoreError::none, 50},
      {"rich", bike, 1, 0, StoreError::notEnoughCoins, 50},
  };
  for (const Case& c : cases) {
    auto r = store().addEntries(visit(c.pid), c.product, c.count, c.remaining);
    EXPECT_EQ(r.error, c.error) << c.pid << " x" << c.count;
    EXPECT_EQ(coinsOf(c.pid), c.coinsAfter) << c.pid << " x" << c.count;
  }
  auto holdings = *store().holdings(bike).value;
  ASSERT_EQ(holdings.size(), 1u);
  EXPECT_EQ(holdings[0].pid, "rich");
  EXPECT_EQ(holdings[0].entries, 2);
  auto shop = *store().offers(visit("rich")).value;
  ASSERT_EQ(shop.offers.size(), 1u) << "a retired product is not offered";
  EXPECT_EQ(shop.offers[0].entries, 2);
  EXPECT_EQ(store().products().value->at(0).totalEntries, 2);
  EXPECT_EQ(store().holdings(999).error, StoreError::unknownProduct);
}

TEST_P(StoreContract, BalanceReportsRiseNoFasterThanTheAllowance) {
  player("p1");  // created at 100
  const EarningBound bound{1, 10};
  struct Case {
    int64_t at, balance;
    StoreError error;
    int64_t recorded;
  };
  const Case cases[] = {
      {130, 50, StoreError::implausibleBalance, 0},   // 30 earned + 10 headroom < 50
      {130, 35, StoreError::none, 35},                // allowance now -5
      {131, 20, StoreError::none, 20},                // a lower balance is always taken
      {140, 36, StoreError::implausibleBalance, 20},  // allowance 5, headroom 10: 15 at most
      {140, 35, StoreError::none, 35},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(store().setCoins(visit("p1", c.at), c.balance, bound).error, c.error)
        << c.balance << " at " << c.at;
    EXPECT_EQ(coinsOf("p1"), c.recorded) << c.balance << " at " << c.at;
  }
  // Entries may not leave more than the balance less their cost.
  ASSERT_TRUE(store().saveRegistration(visit("p1"), kAnn, false).ok());
  const int64_t bike = product(10);
  EXPECT_EQ(store().addEntries(visit("p1"), bike, 1, 30).error, StoreError::implausibleBalance);
  EXPECT_EQ(coinsOf("p1"), 35);
  EXPECT_TRUE(store().addEntries(visit("p1"), bike, 1, 25).ok());
}

TEST_P(StoreContract, ConcurrentPurchasesNeverSpendTheSameBalanceTwice) {
  const int64_t bike = product(10);
  player("p1", 100, true);
  // Forty purchases at once, each leaving nothing: only the first can be paid for.
  std::atomic<int> accepted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        if (store().addEntries(visit("p1"), bike, 1, 0).ok()) ++accepted;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(accepted.load(), 1);
  auto holdings = *store().holdings(bike).value;
  ASSERT_EQ(holdings.size(), 1u);
  EXPECT_EQ(holdings[0].entries, 1);
  EXPECT_EQ(coinsOf("p1"), 0);
}

TEST_P(StoreContract, ConcurrentBalanceReportsEachLandOnTheirOwnPlayer) {
  // Many players reporting at once, as a busy server's workers do: each report is written to its
  // own player's row exactly as sent, and a refused one changes nothing, whatever else goes on.
  const std::vector<std::string> devices = {
      "android 9", "quote \"q\"", "back\\slash", "comma, {brace}", "NULL", "ünï 🐄", ""};
  constexpr int kThreads = 12, kReports = 40;
  const EarningBound bound{1, 10};
  std::vector<std::string> pids;
  for (int t = 0; t < kThreads; ++t) pids.push_back(player("p" + std::to_string(t)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string& device = devices[static_cast<size_t>(t) % devices.size()];
      for (int i = 1; i <= kReports; ++i) {
        const Visit v{pids[static_cast<size_t>(t)], t % 3, device, 100 + i};
        // One earned coin a second, and a raise far beyond it every fourth time.
        const bool tooMuch = i % 4 == 0;
        const auto r = store().setCoins(v, tooMuch ? 1000000 : i, bound);
        if (r.error != (tooMuch ? StoreError::implausibleBalance : StoreError::none)) ++wrong;
        if (i % 10 == 0) {
          const Visit stranger{"nobody" + std::to_string(t), 2, device, 100 + i};
          if (store().setCoins(stranger, 1, bound).error != StoreError::unknownPlayer) ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  const auto players = *store().players().value;
  ASSERT_EQ(players.size(), static_cast<size_t>(kThreads));
  for (const PlayerSummary& p : players) {
    const int t = std::stoi(p.pid.substr(1));
    EXPECT_EQ(p.coins, kReports - 1) << p.pid;  // the last report, kReports, was refused
    EXPECT_EQ(p.device, devices[static_cast<size_t>(t) % devices.size()]) << p.pid;
    EXPECT_EQ(p.platform, t % 3) << p.pid;
    EXPECT_EQ(p.lastSeen, 100 + kReports - 1) << p.pid;
  }
}

TEST_P(StoreContract, WorldsDefaultsAndPrizeTextAreKept) {
  player("p1");
  ASSERT_TRUE(store().addWorld(visit("p1"), "goats").ok());
  ASSERT_TRUE(store().addWorld(visit("p1"), "goats").ok());
  ASSERT_TRUE(store().addWorld(visit("p1"), "cows").ok());
  EXPECT_EQ(store().players().value->at(0).worlds, (std::vector<std::string>{"cows", "goats"}));

  EXPECT_EQ(*store().defaults().value, Defaults{});
  const Defaults d{7.5, 1, 99, 3, 2};
  ASSERT_TRUE(store().setDefaults(d).ok());
  EXPECT_EQ(*store().defaults().value, d);

  EXPECT_EQ(*store().prizeText().value, "");
  const std::string text = "Win a bike!\n<b>not markup</b> \xc3\xa9";
  ASSERT_TRUE(store().setPrizeText(text).ok());
  EXPECT_EQ(*store().prizeText().value, text);
}

TEST_P(StoreContract, PicturesAndPhotosKeepEveryByte) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\x01\xff\0", 4) + std::string(70000, '\x7f');
  ProductInput p;
  p.name = "Kite";
  p.coinsPerEntry = 5;
  p.picture = Picture{"image/png", bytes};
  const int64_t kite = *store().addProduct(p).value;
  EXPECT_EQ(store().productPicture(kite).value->bytes, bytes);
  const int64_t plain = product(5);
  EXPECT_EQ(store().productPicture(plain).error, StoreError::unknownProduct);

  ProductInput rename;
  rename.name = "Red kite";
  ASSERT_TRUE(store().changeProduct(kite, rename).ok());
  auto all = *store().products().value;
  EXPECT_EQ(all[0].name, "Red kite");
  EXPECT_EQ(all[0].coinsPerEntry, 5) << "absent fields keep their value";
  EXPECT_TRUE(all[0].hasPicture);
  EXPECT_EQ(store().changeProduct(999, rename).error, StoreError::unknownProduct);

  const std::string id(32, 'a');
  ASSERT_TRUE(store().addPhoto(id, Picture{"image/jpeg", bytes}, 5, {}).ok());
  EXPECT_EQ(store().photo(id).value->bytes, bytes);
  EXPECT_EQ(store().photo(id).value->mime, "image/jpeg");
  EXPECT_FALSE(store().addPhoto(id, Picture{"image/jpeg", "x"}, 6, {}).ok())
      << "ids are never reused";
  EXPECT_FALSE(store().photo(std::string(32, 'b')).ok());
}

TEST_P(StoreContract, TheOldestPhotosGoFirstOnceThePhotoStoreIsFull) {
  Store* store = &this->store();
  const Picture pic{"image/jpeg", std::string(1000, 'x')};
  const PhotoRetention keep{3500, 0};
  const std::string ids[] = {std::string(32, '1'), std::string(32, '2'), std::string(32, '3'),
                             std::string(32, '4'), std::string(32, '5')};
  // Added out of order in time: the age decides, not the order of arrival.
  const int64_t at[] = {100, 300, 200, 400, 500};
  std::vector<int64_t> removed;
  for (int i = 0; i < 5; ++i) removed.push_back(*store->addPhoto(ids[i], pic, at[i], keep).value);
  EXPECT_EQ(removed, (std::vector<int64_t>{0, 0, 0, 1, 1}));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(store->photo(ids[i]).ok(), i == 1 || i == 3 || i == 4) << i;
  }
  // A photo larger than the whole cap still goes in; everything older goes out.
  ASSERT_TRUE(
      store->addPhoto(std::string(32, '6'), Picture{"image/png", std::string(5000, 'y')}, 600, keep)
          .ok());
  EXPECT_TRUE(store->photo(std::string(32, '6')).ok());
  EXPECT_FALSE(store->photo(ids[4]).ok());
  // By age: a week's retention keeps the last week's photos only.
  const PhotoRetention week{0, 7 * 86400};
  ASSERT_TRUE(store->addPhoto(std::string(32, '7'), pic, 600 + 7 * 86400 + 1, week).ok());
  EXPECT_FALSE(store->photo(std::string(32, '6')).ok());
  EXPECT_TRUE(store->photo(std::string(32, '7')).ok());
}

TEST_P(StoreContract, AnOrderIsBoughtOnceUnderItsIdAndItsBalanceIsABoundedReport) {
  const int64_t bike = product(100);
  player("p1", 150, true);  // created at 100; this server last heard of 150 coins
  player("p2", 1000, true);
  const EarningBound bound{1, 10};
  struct Case {
    const char* what;
    const char* pid;
    int64_t count, remaining, at;
    const char* rid;
    StoreError error;
    int64_t coinsAfter, entriesAfter;
  };
  const Case cases[] = {
      // 250 before paying: a raise of 100 in 10 s with 10 of headroom is beyond the allowance.
      {"raise beyond the bound", "p1", 1, 150, 110, "o1", StoreError::implausibleBalance, 150, 0},
      {"price beyond the bound", "p1", 5, 0, 110, "o1", StoreError::notEnoughCoins, 150, 0},
      // 240 s later the allowance covers it: coins earned since the last report pay.
      {"raise within the bound", "p1", 2, 50, 340, "o1", StoreError::none, 50, 2},
      {"the same order again", "p1", 2, 50, 345, "o1", StoreError::none, 50, 2},
      {"the same id, other numbers", "p1", 1, 0, 346, "o1", StoreError::none, 50, 2},
      {"a new order", "p1", 1, 0, 400, "o2", StoreError::none, 0, 3},
      {"another player's id is their own", "p2", 1, 900, 198, "o1", StoreError::none, 900, 4},
      {"no id: bought each time", "p2", 1, 800, 199, "", StoreError::none, 800, 5},
      {"no id again", "p2", 1, 700, 200, "", StoreError::none, 700, 6},
  };
  for (const Case& c : cases) {
    const auto r =
        store().addEntries(visit(c.pid, c.at), {bike, c.count, c.remaining, bound, c.rid});
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(coinsOf(c.pid), c.coinsAfter) << c.what;
    int64_t entries = 0;
    const auto holdings = *store().holdings(bike).value;
    for (const auto& h : holdings) entries += h.entries;
    EXPECT_EQ(entries, c.entriesAfter) << c.what;
  }
}

// Uploads of one second (a busy minute has many) leave in the order they came: after each one
// the store holds exactly the newest three.
TEST_P(StoreContract, PhotosOfOneSecondGoInTheOrderTheyCame) {
  const Picture pic{"image/jpeg", std::string(1000, 'x')};
  const PhotoRetention keep{3500, 0};
  std::vector<std::string> ids;
  for (int i = 0; i < 29; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", (i * 7919) % 1000);  // not in the order of arrival
    ids.emplace_back(id);
    ASSERT_TRUE(store().addPhoto(ids.back(), pic, 1000, keep).ok());
    for (int j = 0; j <= i; ++j) {
      ASSERT_EQ(store().photo(ids[static_cast<size_t>(j)]).ok(), j > i - 3)
          << "photo " << j << " after upload " << i;
    }
  }
}

TEST_P(StoreContract, DrawsAndHoldingsComeInAStableOrder) {
  const int64_t bike = product(1);
  // Byte order, whatever the database's collation: upper case sorts before lower case.
  for (const char* pid : {"b", "B", "a", "A"}) {
    player(pid, 10, true);
    ASSERT_TRUE(store().addEntries(visit(pid), bike, 2, 8).ok());
  }
  std::vector<std::string> order;
  const auto holdings = *store().holdings(bike).value;
  for (const auto& h : holdings) order.push_back(h.pid);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "a", "b"}));
  const int64_t first = *store().recordDraw({0, bike, "a", 2, 8, 50}).value;
  const int64_t second = *store().recordDraw({0, bike, "B", 2, 8, 60}).value;
  EXPECT_GT(second, first);
  auto draws = *store().draws().value;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].winner, "B");
  EXPECT_EQ(draws[1].at, 60);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreContract,
                         ::testing::Values(StoreKind::sqlite, StoreKind::postgres),
                         [](const auto& info) {
                           return info.param == StoreKind::sqlite ? "Sqlite" : "Postgres";
                         });

// PostgreSQL alone: the connection to the database is not the server's to keep.
TEST(PostgresStoreConnections, ALostConnectionIsReopenedAndAnUnreachableDatabaseIsAFailure) {
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  auto store = PostgresStore::open(db.url(), 4);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->createPlayer(Visit{"p1", 2, "d", 1}).ok());
  // The database drops every connection (a restart or a fail-over looks like this).
  db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db.name() +
           "' AND pid <> pg_backend_pid()");
  EXPECT_TRUE(store->setCoins(Visit{"p1", 2, "d", 2}, 7, EarningBound::unbounded()).ok());
  // Now no connection can be made at all: the call fails, it does not pretend.
  db.admin("ALTER DATABASE " + db.name() + " ALLOW_CONNECTIONS false");
  db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db.name() +
           "' AND pid <> pg_backend_pid()");
  auto refused = store->setCoins(Visit{"p1", 2, "d", 3}, 9, EarningBound::unbounded());
  EXPECT_EQ(refused.error, StoreError::failed);
  db.admin("ALTER DATABASE " + db.name() + " ALLOW_CONNECTIONS true");
  EXPECT_TRUE(store->touch(Visit{"p1", 2, "d", 4}).ok());
  EXPECT_EQ(store->player(Visit{"p1", 2, "d", 5}).value->coins, 7);
}

TEST(PostgresStoreFaults, BackendsKilledDuringPurchasesLeaveNoEntriesUnpaid) {
  // The game asks again under the same id until it has an answer, as after a lost reply: every
  // order is then bought exactly once, however many connections died at a commit.
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  auto store = PostgresStore::open(db.url(), 2);
  ASSERT_TRUE(store);
  ProductInput bike;
  bike.name = "Bike";
  bike.coinsPerEntry = 10;
  const int64_t product = *store->addProduct(bike).value;
  const Visit v{"p1", 2, "d", 100};
  ASSERT_TRUE(store->createPlayer(v).ok());
  ASSERT_TRUE(store->setCoins(v, 1000, EarningBound::unbounded()).ok());
  ASSERT_TRUE(
      store->saveRegistration(v, Registration{"A", "B", "c", "1", "1/1/1990", "US"}, false).ok());
  std::atomic<bool> buying{true};
  std::thread killer([&] {
    for (int i = 0; i < 400 && buying; ++i) {
      db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
               db.name() + "' AND pid <> pg_backend_pid()");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int64_t coins = 1000, bought = 0, failures = 0;
  for (int order = 0; order < 60; ++order) {
    const EntriesOrder o{product, 1, coins - 10, {}, "order-" + std::to_string(order)};
    StoreResult<PlayerState> r;
    for (int attempt = 0; attempt < 200; ++attempt) {
      r = store->addEntries(v, o);
      if (r.error != StoreError::failed) break;
      ++failures;
    }
    if (!r.ok()) {
      // Not ASSERT: the killer thread must be stopped and joined before the test returns.
      ADD_FAILURE() << "order " << order << " never went through";
      break;
    }
    coins -= 10;
    ++bought;
  }
  buying = false;
  killer.join();
  const auto holdings = *store->holdings(product).value;
  ASSERT_EQ(holdings.size(), 1u);
  EXPECT_EQ(holdings[0].entries, bought);
  EXPECT_EQ(store->player(v).value->coins, coins);
  RecordProperty("failed attempts", static_cast<int>(failures));
}

// A connection lost inside a transaction: the failed statement and the ROLLBACK that then has
// no connection at all are reported in whole lines, whether libpq wrote the text or not.
TEST(PostgresStoreConnections, AConnectionLostInATransactionIsReportedInWholeLines) {
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  auto store = PostgresStore::open(db.url(), 1);
  ASSERT_TRUE(store);
  // Another session holds the photos table, so the store's insert waits inside its transaction.
  PGconn* holder = PQconnectdb(db.url().c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "BEGIN; LOCK TABLE photos IN EXCLUSIVE MODE"));
  ::testing::internal::CaptureStderr();
  std::thread waiting([&] {
    EXPECT_EQ(store->addPhoto(std::string(32, 'a'), Picture{"image/png", "x"}, 1, {}).error,
              StoreError::failed);
  });
  bool blocked = false;
  for (int i = 0; i < 500 && !blocked; ++i) {
    PGresult* r = PQexec(holder,
                         "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                         "AND pid <> pg_backend_pid()");
    blocked = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) != "0";
    PQclear(r);
    if (!blocked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (blocked) {
    db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
             db.name() + "' AND wait_event_type = 'Lock'");
  }
  PQclear(PQexec(holder, "ROLLBACK"));  // in any case, so that the store's call ends
  waiting.join();
  const std::string said = ::testing::internal::GetCapturedStderr();
  PQfinish(holder);
  ASSERT_TRUE(blocked) << "the store's insert never waited";
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), '\n') << said;
  for (size_t at = said.find("store: "); at != std::string::npos; at = said.find("store: ", at + 1))
    EXPECT_TRUE(at == 0 || said[at - 1] == '\n') << said;
}

TEST(PostgresStoreGroups, ACallTheDatabaseRefusesFailsAloneNotWithTheCallsBesideIt) {
  // Concurrent reports share one statement; a report the database refuses (text that is not
  // UTF-8) must fail on its own while the others beside it are written.
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  auto store = PostgresStore::open(db.url(), 8);
  ASSERT_TRUE(store);
  constexpr int kThreads = 10, kReports = 30;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(store->createPlayer(Visit{"p" + std::to_string(t), 2, "d", 1}).ok());
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const bool bad = t == 0;
      for (int i = 1; i <= kReports; ++i) {
        const Visit v{"p" + std::to_string(t), 2, bad ? "\xff\xfe" : "d", 1 + i};
        const auto r = store->setCoins(v, i, EarningBound::unbounded());
        if (r.error != (bad ? StoreError::failed : StoreError::none)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  const auto players = *store->players().value;
  for (const PlayerSummary& p : players) {
    EXPECT_EQ(p.coins, p.pid == "p0" ? 0 : kReports) << p.pid;
  }
}

TEST(PostgresStoreConnections, ThePasswordNeverShowsInMessages) {
  EXPECT_EQ(redactDatabaseUrl("postgresql://game:s3cret@db.local:5432/pailpop"),
            "postgresql://game:***@db.local:5432/pailpop");
  EXPECT_EQ(redactDatabaseUrl("postgresql://db/pailpop?password=s3cret&sslmode=require"),
            "postgresql://db/pailpop?password=***&sslmode=require");
  EXPECT_EQ(redactDatabaseUrl("postgresql://game@db/pailpop"), "postgresql://game@db/pailpop");
}

}  // namespace
}  // namespace services::test
