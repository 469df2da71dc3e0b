// Backups of the SQLite store taken while the server serves writes, and restores from them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "ServerFixture.h"
#include "support/ServerProcess.h"

namespace services::test {
namespace {

// Runs the server binary's admin command through the shell and returns its exit code, or -1 when
// the shell did not exit normally, a value no case here expects. Each argument is put in single
// quotes so that blanks survive, so an argument must not hold a single quote itself.
int admin(const std::vector<std::string>& args) {
  std::string cmd = ::test::ServerProcess::binary() + " admin";
  for (const auto& a : args) cmd += " '" + a + "'";
  const int status = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Backup, TakenUnderWriteLoadRestoresEveryWriteAcknowledgedBeforeIt) {
  TempDir dir;
  const auto key = dir.path() / "key";
  ::test::writeKeyFile(key, kKey);
  const auto data = dir.path() / "data";
  const auto backup = dir.path() / "backup.sqlite3";
  const std::string fixed = "k=" + kKey + "&plat=2&did=android+9&";

  std::vector<std::pair<std::string, int64_t>> beforeBackup;  // player and acknowledged balance
  {
    ::test::ServerProcess server(
        {.store = {"--data", data.string()}, .keyFile = key, .unlimited = true});
    ASSERT_GT(server.port(), 0);
    // Guards acked, which the four writers append to while this thread counts and copies it; stop
    // is read outside the lock, so it is atomic.
    std::mutex mutex;
    std::vector<std::pair<std::string, int64_t>> acked;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
      writers.emplace_back([&] {
        httplib::Client client("127.0.0.1", server.port());
        client.set_keep_alive(true);
        while (!stop) {
          // An empty pid makes the server hand out a player in its reply, so each round works on
          // the pid it just received.
          auto res =
              client.Post("/pailpop-api/", fixed + "pid=", "application/x-www-form-urlencoded");
          if (!res) continue;
          const std::string pid = nlohmann::json::parse(res->body, nullptr, false).value("pid", "");
          // The balance follows from the pid's length: 32 characters give 10 + 32 % 7 = 14.
          const int64_t coins = 10 + static_cast<int64_t>(pid.size()) % 7;
          auto set = client.Post(
              "/pailpop-api/", fixed + "pid=" + pid + "&cmd=coins&amount=" + std::to_string(coins),
              "application/x-www-form-urlencoded");
          // Only a write whose reply confirms it is recorded, since a lost or refused one promises
          // nothing about the backup.
          if (set && set->body.find("\"status\":true") != std::string::npos) {
            std::lock_guard lock(mutex);
            acked.emplace_back(pid, coins);
          }
        }
      });
    }
    auto count = [&] {
      std::lock_guard lock(mutex);
      return acked.size();
    };
    while (count() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      // Copied before the backup command starts, so each entry was acknowledged by then; writes
      // that land during the backup are left out of the comparison.
      std::lock_guard lock(mutex);
      beforeBackup = acked;
    }
    // An ASSERT would return here with the writers still joinable, and destroying them would end
    // the whole test program.
    EXPECT_EQ(admin({"--data", data.string(), "backup", "--to", backup.string()}), 0);
    // The writes go on after the backup, so that it ran beside them.
    const size_t atBackup = count();
    while (count() < atBackup + 20) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    // The writers hold references to this block's locals and to the server, so they must end
    // before the block does.
    for (auto& t : writers) t.join();
  }

  const auto restored = dir.path() / "restored";
  // The order matters, as each case meets the folder the earlier ones left. The two failed
  // restores must leave it free, because the third succeeds without --replace; the fourth then
  // finds a database and is refused with 2.
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"--data", restored.string(), "restore", "--from", (dir.path() / "none").string()}, 1},
      {{"--data", restored.string(), "restore", "--from", key.string()}, 1},  // not a database
      {{"--data", restored.string(), "restore", "--from", backup.string()}, 0},
      // A second restore would replace the first one's database: only when asked to.
      {{"--data", restored.string(), "restore", "--from", backup.string()}, 2},
      {{"--data", restored.string(), "restore", "--from", backup.string(), "--replace", "yes"}, 0},
      {{"--database", "postgresql://127.0.0.1/x", "backup", "--to", backup.string()}, 2},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(admin(c.args), c.exitCode) << line;
  }

  // The restored folder serves the players as they were acknowledged.
  ::test::ServerProcess server(
      {.store = {"--data", restored.string()}, .keyFile = key, .unlimited = true});
  ASSERT_GT(server.port(), 0);
  httplib::Client client("127.0.0.1", server.port());
  size_t kept = 0;
  for (const auto& [pid, coins] : beforeBackup) {
    auto res = client.Post("/pailpop-api/", fixed + "pid=" + pid + "&cmd=getuser",
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // A player counts as kept only when the reply names the same pid; an unreadable or different
    // reply adds nothing.
    kept += nlohmann::json::parse(res->body, nullptr, false).value("pid", "") == pid;
  }
  EXPECT_EQ(kept, beforeBackup.size());
  sqlite3* db = nullptr;
  // The balances are read from the file itself, read-only because the restored server still has it
  // open.
  ASSERT_EQ(
      sqlite3_open_v2((restored / "pailpop.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT coins FROM players WHERE pid = ?1", -1, &s, nullptr);
  for (const auto& [pid, coins] : beforeBackup) {
    sqlite3_bind_text(s, 1, pid.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW) << pid;
    EXPECT_EQ(sqlite3_column_int64(s, 0), coins) << pid;
    // A stepped statement must be reset before the next pid can be bound to it.
    sqlite3_reset(s);
  }
  // The statement goes first, as sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(s);
  sqlite3_close(db);
}

}  // namespace
}  // namespace services::test
