#pragma once
// The service in this process on a loopback port over a real SQLite file in a fresh temporary
// directory, with its store, configuration and log at the test's hand.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "services/GuardedServer.h"
#include "services/Service.h"
#include "services/SqliteStore.h"
#include "support/TempDir.h"

namespace services::test {

inline const std::string kKey = "k3yk3yk3y123";

using ::test::TempDir;

// Every row of every table of the file, as text, through a connection of its own: what a refused
// request must leave exactly as it was.
inline std::string dumpDatabase(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "<cannot open>";
  }
  std::vector<std::string> tables;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                     &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  sqlite3_finalize(s);
  for (const auto& t : tables) {
    out += "== " + t + "\n";
    const std::string sql = "SELECT * FROM \"" + t + "\" ORDER BY 1, 2";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* v = static_cast<const char*>(sqlite3_column_blob(s, c));
        out += (c ? "|" : "") +
               (v ? std::string(v, static_cast<size_t>(sqlite3_column_bytes(s, c))) : "NULL");
      }
      out += "\n";
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return out;
}

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override { start(unlimited()); }

  // The tests send many requests from one address at once: no rate or connection limits unless a
  // test sets them (connectionGuard_ for the connections).
  static ServiceConfig unlimited() {
    ServiceConfig c;
    c.apiLimit = {};
    c.uploadLimit = {};
    c.pixelLimit = {};
    return c;
  }
  void TearDown() override { stop(); }

  void start(ServiceConfig config) {
    store_ = SqliteStore::open(dir_.path() / "pailpop.sqlite3");
    ASSERT_TRUE(store_);
    config.apiKey = kKey;
    config.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<GuardedServer>(connectionLimits_, connectionGuard_);
    const ListenSocket listening = applyConnectionLimits(*server_, connectionLimits_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    listening.widenBacklog();
    ASSERT_GT(port_, 0);
    config.publicBaseUrl = base();
    service_ = std::make_unique<Service>(*store_, config);
    service_->mount(*server_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  void stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    client_.reset();
    service_.reset();
    server_.reset();
    store_.reset();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // POSTs a body exactly as the game writes it, with the game's two headers.
  std::string postRaw(const std::string& body) {
    httplib::Headers h = {{"Accept-Language", "en-US"}};
    auto res = client_->Post("/pailpop-api/", h, body, "application/x-www-form-urlencoded");
    if (!res) return "<no reply>";
    EXPECT_EQ(res->status, 200) << body;
    return res->body;
  }
  nlohmann::json post(const std::string& body) {
    auto j = nlohmann::json::parse(postRaw(body), nullptr, false);
    EXPECT_TRUE(j.is_object()) << body;
    return j;
  }
  // The fixed fields as the game writes them, then "&" and `rest` (the start-up ping has none).
  static std::string fixed(const std::string& pid, const std::string& rest = "") {
    return "k=" + kKey + "&pid=" + pid + "&plat=2&did=android+9&" + rest;
  }
  // A new player's id, from the start-up ping.
  std::string newPlayer() { return post(fixed("")).value("pid", ""); }
  // A registered player with `coins` coins.
  std::string registeredPlayer(int64_t coins) {
    std::string pid = newPlayer();
    post(fixed(pid,
               "cmd=register&first=Ann&last=Lee&email=ann%40example%2Ecom&phone=5551234&"
               "birth=2%2F3%2F1990&country=USA"));
    post(fixed(pid, "cmd=coins&amount=" + std::to_string(coins)));
    return pid;
  }

  std::string dump() const { return dumpDatabase(dir_.path() / "pailpop.sqlite3"); }

  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  ConnectionLimits connectionLimits_;
  ConnectionGuard connectionGuard_ = [] {
    ConnectionGuard g;
    g.perAddress = 0;
    return g;
  }();
  TempDir dir_;
  std::unique_ptr<SqliteStore> store_;
  std::unique_ptr<GuardedServer> server_;
  std::unique_ptr<Service> service_;
  std::unique_ptr<httplib::Client> client_;
  std::thread thread_;
  int port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

}  // namespace services::test
