// The SQLite store under concurrent calls: calls that share a batch commit or fail on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServerFixture.h"

namespace services::test {
namespace {

// Each thread works on its own player, so every player's result is fixed however the calls
// interleave; what the threads share is the store and the product.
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
    // 31 letters and one digit make a 32-character id; the single digit holds for up to ten
    // threads.
    pids.push_back(std::string(31, 'a') + static_cast<char>('0' + t));
    Visit v{pids.back(), 2, "x", 1};
    ASSERT_TRUE(store->createPlayer(v).ok());
    ASSERT_TRUE(store->saveRegistration(v, Registration{"A", "B", "c", "1", "1/1/2000", "US"}, false).ok());
  }
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Visit v{pids[t], 2, "x", 1};
      for (int i = 0; i < kCalls; ++i) {
        // Even calls give 10 coins, odd ones try to spend 20: every second entry is refused.
        if (i % 2 == 0) {
          ASSERT_TRUE(store->setCoins(v, 10).ok());
        } else {
          // Two entries cost 20 coins and the player has 10, so this must be refused without
          // taking any.
          auto r = store->addEntries(v, product, 2, 0);
          (r.ok() ? accepted : refused)++;
          if (!r.ok()) {
            // A failed ASSERT in the lambda ends just this thread; the totals after the join then
            // fall short as well.
            ASSERT_EQ(r.error, StoreError::notEnoughCoins);
          }
          // Succeeds only if the refusal left the 10 coins in place, and brings the balance back
          // to 0 for the next round.
          auto one = store->addEntries(v, product, 1, 0);
          ASSERT_TRUE(one.ok());
          accepted++;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 * 200 / 2 = 800 refusals, one per odd call.
  EXPECT_EQ(refused, kThreads * kCalls / 2);
  auto holdings = *store->holdings(product).value;
  ASSERT_EQ(holdings.size(), static_cast<size_t>(kThreads));
  // The 100 single entries of each player, with nothing left over from refused pairs.
  for (const auto& h : holdings) EXPECT_EQ(h.entries, kCalls / 2) << h.pid;
  const auto players = *store->players().value;
  for (const auto& pl : players) EXPECT_EQ(pl.coins, 0) << pl.pid;
}

}  // namespace
}  // namespace services::test
