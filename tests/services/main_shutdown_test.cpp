// SIGTERM under load: the server stops accepting, answers every request it took, empties the
// SQLite journal and exits 0; every acknowledged write is kept.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "ServerFixture.h"
#include "support/ServerProcess.h"

namespace services::test {
namespace {

// The players of the database file that are among `pids`.
size_t playersKept(const std::filesystem::path& file, const std::set<std::string>& pids) {
  sqlite3* db = nullptr;
  size_t kept = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT pid FROM players", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      kept += pids.count(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return kept;
}

TEST(Shutdown, SigtermUnderLoadAnswersWhatItTookKeepsItAndExitsZero) {
  TempDir dir;
  const auto key = dir.path() / "key";
  ::test::writeKeyFile(key, kKey);
  const auto data = dir.path() / "data";
  const auto log = dir.path() / "server.log";
  ::test::ServerProcess server({.store = {"--data", data.string()},
                                .keyFile = key,
                                .unlimited = true,
                                .extraArgs = {"--log-format", "json"},
                                .logFile = log});
  ASSERT_GT(server.port(), 0);

  constexpr int kClients = 8;
  std::mutex mutex;
  std::set<std::string> acked;  // players whose creation was acknowledged
  std::vector<std::string> badReplies;
  std::atomic<int> refused{0};
  std::atomic<bool> signalled{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      const std::string body = "k=" + kKey + "&pid=&plat=2&did=android+9&";
      for (;;) {
        // A connection per request: a refusal is then only ever of a new connection.
        httplib::Client client("127.0.0.1", server.port());
        client.set_connection_timeout(2);
        auto res = client.Post("/pailpop-api/", body, "application/x-www-form-urlencoded");
        if (!res) {
          if (signalled) {
            ++refused;
            return;
          }
          std::lock_guard lock(mutex);
          badReplies.push_back("no reply before the signal");
          return;
        }
        auto j = nlohmann::json::parse(res->body, nullptr, false);
        std::lock_guard lock(mutex);
        if (res->status != 200 || !j.is_object() || !j.value("status", false)) {
          badReplies.push_back(std::to_string(res->status) + " " + res->body);
        } else {
          acked.insert(j.value("pid", ""));
        }
      }
    });
  }
  // The signal comes while every client has requests going.
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (acked.size() >= 200 || !badReplies.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  signalled = true;
  EXPECT_EQ(server.terminate(), 0);
  for (auto& t : clients) t.join();

  EXPECT_TRUE(badReplies.empty()) << badReplies.front();
  EXPECT_EQ(refused, kClients);
  EXPECT_EQ(playersKept(data / "pailpop.sqlite3", acked), acked.size());
  // The journal was moved into the database at the end: the file alone is the database.
  std::error_code ec;
  const auto wal = std::filesystem::file_size(data / "pailpop.sqlite3-wal", ec);
  EXPECT_TRUE(ec || wal == 0) << wal << " bytes left in the WAL";

  // The request log is written in batches: the lines of the last requests, answered while the
  // server stopped, are in it too, each whole.
  std::ifstream in(log);
  std::string line;
  size_t answered = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '{') continue;
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    if (j.value("route", "") == "/pailpop-api/" && j.value("status", 0) == 200) ++answered;
  }
  EXPECT_GE(answered, acked.size());
}

}  // namespace
}  // namespace services::test
