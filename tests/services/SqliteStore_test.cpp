// The SQLite store under concurrent calls: calls that share a batch commit or fail on their own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ServerFixture.h"

namespace services::test {
namespace {

TEST(SqliteStoreBatches, RefusedCallsInABatchLeaveTheOthersIntact) {
  TempDir dir;
  auto store = SqliteStore::open(dir.path() / "pailpop.sqlite3");
  ASSERT_TRUE(store);
  ProductInput p;
  p.name = "Bike";
  p.coinsPerEntry = 10;
  const int64_t product = *store->addProduct(p).value;

  constexpr int kThreads = 8, kCalls = 200;
  std::vector<std::string> pids;
  for (int t = 0; t < kThreads; ++t) {
    pids.push_back(std::string(31, 'a') + static_cast<char>('0' + t));
    Visit v{pids.back(), 2, "x", 1};
    ASSERT_TRUE(store->createPlayer(v).ok());
    ASSERT_TRUE(
        store->saveRegistration(v, Registration{"A", "B", "c", "1", "1/1/2000", "US"}, false).ok());
  }
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Visit v{pids[t], 2, "x", 1};
      for (int i = 0; i < kCalls; ++i) {
        // Even calls give 10 coins, odd ones try to spend 20: every second entry is refused.
        if (i % 2 == 0) {
          ASSERT_TRUE(store->setCoins(v, 10, EarningBound::unbounded()).ok());
        } else {
          auto r = store->addEntries(v, product, 2, 0);
          (r.ok() ? accepted : refused)++;
          if (!r.ok()) {
            ASSERT_EQ(r.error, StoreError::notEnoughCoins);
          }
          auto one = store->addEntries(v, product, 1, 0);
          ASSERT_TRUE(one.ok());
          accepted++;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused, kThreads * kCalls / 2);
  auto holdings = *store->holdings(product).value;
  ASSERT_EQ(holdings.size(), static_cast<size_t>(kThreads));
  for (const auto& h : holdings) EXPECT_EQ(h.entries, kCalls / 2) << h.pid;
  const auto players = *store->players().value;
  for (const auto& pl : players) EXPECT_EQ(pl.coins, 0) << pl.pid;
}

// The coins balance as the main database file alone holds it (what checkpoints have copied there),
// read from a copy without the WAL; nothing while a checkpoint is half-way through the copy.
std::optional<int64_t> coinsInMainFile(const std::filesystem::path& file, const std::string& pid) {
  const auto copy = file.parent_path() / "main-only.sqlite3";
  std::error_code ec;
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::nullopt;
  sqlite3* db = nullptr;
  std::optional<int64_t> coins;
  if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT coins FROM players WHERE pid = ?1", -1, &s, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(s, 1, pid.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) coins = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return coins;
}

TEST(SqliteStoreCheckpoints, CommitsReachTheMainFileWhileTheStoreStaysOpen) {
  // Checkpoints run beside the calls; a store that stopped checkpointing would grow its WAL
  // without bound and never write the main file. What came after the last checkpoint (less than
  // a checkpoint's worth of frames) may stay in the WAL.
  TempDir dir;
  const auto file = dir.path() / "pailpop.sqlite3";
  auto store = SqliteStore::open(file);
  ASSERT_TRUE(store);
  const std::string pid(32, 'c');
  Visit v{pid, 2, "x", 1};
  ASSERT_TRUE(store->createPlayer(v).ok());
  constexpr int kCommits = 3000;           // one frame each
  constexpr int kCheckpointFrames = 1000;  // the WAL size at which a checkpoint is due
  for (int i = 1; i <= kCommits; ++i)
    ASSERT_TRUE(store->setCoins(v, i, EarningBound::unbounded()).ok());
  std::optional<int64_t> seen;
  auto reached = [&] { return seen && *seen >= kCommits - kCheckpointFrames; };
  for (int tries = 0; tries < 200 && !reached(); ++tries) {
    seen = coinsInMainFile(file, pid);
    if (!reached()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reached()) << (seen ? *seen : -1);
  EXPECT_EQ(store->players().value->at(0).coins, kCommits);
}

TEST(SqliteStoreVisits, APingStoresWhateverChangedAndRefusesUnknownPlayers) {
  // A ping that repeats the stored visit writes nothing; any difference must still be stored.
  TempDir dir;
  auto store = SqliteStore::open(dir.path() / "pailpop.sqlite3");
  ASSERT_TRUE(store);
  const std::string pid(32, 'd');
  ASSERT_TRUE(store->createPlayer(Visit{pid, 1, "phone a", 100}).ok());
  const Visit pings[] = {
      {pid, 1, "phone a", 100},  // the same visit again
      {pid, 1, "phone a", 101},  // a second later
      {pid, 2, "phone a", 101},  // another platform
      {pid, 2, "phone b", 101},  // another device
      {pid, 2, "phone b", 101},
  };
  for (const Visit& v : pings) {
    auto r = store->touch(v);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value->registered);
    const auto players = *store->players().value;
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].lastSeen, v.at);
    EXPECT_EQ(players[0].platform, v.platform);
    EXPECT_EQ(players[0].device, v.device);
  }
  ASSERT_TRUE(
      store->saveRegistration(pings[4], Registration{"A", "B", "c", "1", "1/1/2000", "US"}, false)
          .ok());
  EXPECT_TRUE(store->touch(pings[4]).value->registered);
  EXPECT_EQ(store->touch(Visit{std::string(32, 'e'), 1, "phone a", 100}).error,
            StoreError::unknownPlayer);
}

}  // namespace
}  // namespace services::test
