// Several servers on one PostgreSQL database: whichever answers, a player is the same player, and a
// SQLite store moved into PostgreSQL keeps every player.
#include <gtest/gtest.h>

#include <fstream>

#include "PgTestDatabase.h"
#include "ServerFixture.h"
#include "services/Admin.h"
#include "services/Migrate.h"
#include "services/PostgresStore.h"
#include "support/ServerProcess.h"

namespace services::test {
namespace {

// Gives null when no response arrived and a discarded value when the body is not JSON, since
// parsing runs with exceptions off. Neither is an object, and value() throws on them, so
// is_object() is checked first where a reply might be either.
nlohmann::json call(httplib::Client& http, const std::string& body) {
  auto res = http.Post("/pailpop-api/", body, "application/x-www-form-urlencoded");
  if (!res) return nullptr;
  return nlohmann::json::parse(res->body, nullptr, false);
}

std::string fixed(const std::string& pid, const std::string& rest = "") {
  return "k=" + kKey + "&pid=" + pid + "&plat=2&did=android+9&" + rest;
}

// Follows one balance per player across both servers: 300 coins are reported, 2 entries at 100
// each leave 100, and neither the repeated order nor the oversized one may change that.
TEST(ScaleOut, TwoServersOnOneDatabaseServeTheSamePlayersInTurn) {
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  TempDir dir;
  const auto keyFile = dir.path() / "key";
  // The unnamed stream is flushed and closed at the end of this statement, so the key is on disk
  // before a server starts.
  std::ofstream(keyFile) << kKey << "\n";
  {
    // The product comes from the operator, through either server's database.
    auto store = PostgresStore::open(db.url(), 1);
    ASSERT_TRUE(store);
    ProductInput p;
    p.name = "Bike";
    p.coinsPerEntry = 100;
    // The first product of a fresh database gets id 1, which the requests below send as prodId=1.
    ASSERT_TRUE(store->addProduct(p).ok());
  }
  const ::test::ServerOptions options{
      .store = {"--database", db.url()}, .keyFile = keyFile, .unlimited = true};
  ::test::ServerProcess a(options), b(options);
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);
  httplib::Client toA("127.0.0.1", a.port()), toB("127.0.0.1", b.port());

  std::vector<std::string> pids;
  for (int i = 0; i < 4; ++i) {
    // Even players are created on server a and odd ones on b, so both hand out ids into the same
    // table.
    auto ping = call(i % 2 ? toB : toA, fixed(""));
    ASSERT_TRUE(ping.is_object());
    pids.push_back(ping.value("pid", ""));
  }
  for (size_t i = 0; i < pids.size(); ++i) {
    // Every step on the other server from the one before.
    httplib::Client& first = i % 2 ? toB : toA;
    httplib::Client& second = i % 2 ? toA : toB;
    const std::string& pid = pids[i];
    auto reg = call(first, fixed(pid,
                                 "cmd=register&first=Ann&last=Lee&email=a%40b.c&phone=555&"
                                 "birth=2%2F3%2F1990&country=USA"));
    ASSERT_EQ(reg.value("status", false), true) << reg.dump();
    EXPECT_EQ(call(second, fixed(pid)).value("registered", false), true);
    ASSERT_EQ(call(second, fixed(pid, "cmd=coins&amount=300")).value("status", false), true);
    auto products = call(first, fixed(pid, "cmd=getProd"));
    ASSERT_TRUE(products.is_object()) << products.dump();
    // `coins` is the balance left after the purchase: 300 - 2 * 100 = 100.
    auto add = call(first, fixed(pid, "cmd=addEnt&prodId=1&amount=2&coins=100&rid=order1"));
    EXPECT_EQ(add.value("status", false), true) << add.dump();
    // The same order again on the other server: answered as the first, bought once.
    auto again = call(second, fixed(pid, "cmd=addEnt&prodId=1&amount=2&coins=100&rid=order1"));
    EXPECT_EQ(again.value("status", false), true) << again.dump();
    // More than the balance either server recorded could grow to is refused.
    auto beyond = call(second, fixed(pid, "cmd=addEnt&prodId=1&amount=1000000&coins=0"));
    EXPECT_EQ(beyond.value("status", true), false) << beyond.dump();
    auto user = call(second, fixed(pid, "cmd=getuser"));
    EXPECT_EQ(user.value("status", false), true) << user.dump();
  }
  auto store = PostgresStore::open(db.url(), 1);
  // Read from the database itself, not through a server: a repeat that was bought again would show
  // 4 entries here instead of 2.
  auto holdings = *store->holdings(1).value;
  ASSERT_EQ(holdings.size(), pids.size());
  for (const auto& h : holdings) EXPECT_EQ(h.entries, 2) << h.pid;
  const auto players = *store->players().value;
  for (const auto& p : players) EXPECT_EQ(p.coins, 100) << p.pid;
}

TEST(ScaleOut, MigratingASqliteStoreKeepsEveryRowAndRefusesAFullDatabase) {
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  TempDir dir;
  {
    // The block closes this store before the migration opens the same file.
    auto lite = SqliteStore::open(dir.path() / "pailpop.sqlite3");
    ASSERT_TRUE(lite);
    std::ostringstream out, err;
    ASSERT_TRUE(seedDemo(*lite, out, err)) << err.str();
    Visit v{"p1", 2, "android 9", 10};
    ASSERT_TRUE(lite->createPlayer(v).ok());
    ASSERT_TRUE(
        lite->saveRegistration(v, {"Ann", "Lee", "a@b.c", "5", "1/2/1990", "US"}, false).ok());
    ASSERT_TRUE(lite->setCoins(v, 500, EarningBound::unbounded()).ok());
    ASSERT_TRUE(lite->addWorld(v, "goats").ok());
    ASSERT_TRUE(
        lite->addEntries(v, 1, 1,
                         lite->player(v).value->coins - lite->products().value->at(0).coinsPerEntry)
            .ok());
    ASSERT_TRUE(
        lite->addPhoto(std::string(32, 'c'), {"image/png", std::string("\0\1", 2)}, 5, {}).ok());
    ASSERT_TRUE(lite->recordDraw({0, 1, "p1", 1, 1, 20}).ok());
  }
  std::ostringstream out, err;
  ASSERT_EQ(migrateSqliteToPostgres(dir.path() / "pailpop.sqlite3", db.url(), out, err), 0)
      << err.str();
  auto lite = SqliteStore::open(dir.path() / "pailpop.sqlite3");
  auto pg = PostgresStore::open(db.url(), 1);
  ASSERT_TRUE(pg);
  auto litePlayers = *lite->players().value, pgPlayers = *pg->players().value;
  // Equal sizes are asserted first because the lines below index both lists by position.
  ASSERT_EQ(pgPlayers.size(), litePlayers.size());
  EXPECT_EQ(pgPlayers[0].coins, litePlayers[0].coins);
  EXPECT_EQ(pgPlayers[0].worlds, litePlayers[0].worlds);
  EXPECT_EQ(pgPlayers[0].registration->email, "a@b.c");
  auto liteProducts = *lite->products().value, pgProducts = *pg->products().value;
  ASSERT_EQ(pgProducts.size(), liteProducts.size());
  for (size_t i = 0; i < pgProducts.size(); ++i) {
    EXPECT_EQ(pgProducts[i].id, liteProducts[i].id);
    EXPECT_EQ(pgProducts[i].totalEntries, liteProducts[i].totalEntries);
    // Compares only whether each product has a picture, not its bytes.
    EXPECT_EQ(pg->productPicture(pgProducts[i].id).value.has_value(),
              lite->productPicture(liteProducts[i].id).value.has_value());
  }
  EXPECT_EQ(pg->photo(std::string(32, 'c')).value->bytes, std::string("\0\1", 2));
  EXPECT_EQ(pg->draws().value->size(), 1u);
  // New rows continue after the copied ids.
  ProductInput p;
  p.name = "New";
  p.coinsPerEntry = 1;
  // Rows copied with their ids do not advance a PostgreSQL sequence by themselves; an id generator
  // left at its start would give a number already taken.
  EXPECT_GT(*pg->addProduct(p).value, liteProducts.back().id);
  // A second copy into the same database would mix two games: refused, nothing changed.
  std::ostringstream out2, err2;
  EXPECT_EQ(migrateSqliteToPostgres(dir.path() / "pailpop.sqlite3", db.url(), out2, err2), 1);
  EXPECT_NE(err2.str().find("empty database"), std::string::npos) << err2.str();
  EXPECT_EQ(pg->players().value->size(), litePlayers.size());
}

}  // namespace
}  // namespace services::test
