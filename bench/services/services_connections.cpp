// How the game server copes with many connections on loopback, set up as pailpop-server sets it
// up (services/HttpServer.h): the connection sweep (1 to 128 keep-alive clients sending "coins",
// p50/p99 latency) and the idle-connection test (ping latency while 64 kept-alive connections sit
// idle; target under 10 ms), beside the same idle test with the HTTP library's own defaults (a
// fixed pool of about one worker per core, 5 s keep-alive), which is what it replaced. Run a
// Release build:
//   bench_services_connections --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "services/HttpServer.h"
#include "services/Service.h"
#include "services/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kKey = "benchkey1234";
constexpr int kRequestsPerClient = 200;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(v.size() * p))];
}

struct Game {
  explicit Game(bool libraryDefaults) {
    char tmpl[] = "/tmp/pailpop-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    store = services::SqliteStore::open(dir / "pailpop.sqlite3");
    services::ServiceConfig config;
    config.apiKey = kKey;
    config.publicBaseUrl = "http://127.0.0.1/";
    // Every client comes from one address here.
    config.apiLimit = {};
    service = std::make_unique<services::Service>(*store, config);
    server = std::make_unique<httplib::Server>();
    std::optional<services::ListenSocket> listening;
    if (!libraryDefaults) listening = services::applyConnectionLimits(*server, {});
    service->mount(*server);
    port = server->bind_to_any_port("127.0.0.1");
    if (listening) listening->widenBacklog();
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Game() {
    server->stop();
    thread.join();
    service.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }
  std::string ping(const std::string& pid) const {
    return "k=" + kKey + "&pid=" + pid + "&plat=2&did=android+9&";
  }
  std::string newPlayer() {
    httplib::Client http("127.0.0.1", port);
    auto res = http.Post("/pailpop-api/", ping(""), "application/x-www-form-urlencoded");
    return res ? nlohmann::json::parse(res->body).value("pid", "") : "";
  }

  std::filesystem::path dir;
  std::unique_ptr<services::SqliteStore> store;
  std::unique_ptr<services::Service> service;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
};

void BM_ConnectionSweep(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  Game game(false);
  std::vector<std::string> pids;
  for (int c = 0; c < clients; ++c) pids.push_back(game.newPlayer());
  std::vector<double> all;
  double seconds = 0;
  std::atomic<int> failures{0};
  int round = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(clients);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        httplib::Client http("127.0.0.1", game.port);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);  // as libcurl, the game's client, does
        for (int i = 0; i < kRequestsPerClient; ++i) {
          // A balance that keeps within what the game could pay.
          const std::string body = game.ping(pids[c]) + "cmd=coins&amount=" +
                                   std::to_string(10000 + round * kRequestsPerClient + i);
          const auto t0 = Clock::now();
          auto res = http.Post("/pailpop-api/", body, "application/x-www-form-urlencoded");
          latencies[c].push_back(
              std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          if (!res || res->status != 200 ||
              res->body.find("\"status\":true") == std::string::npos) {
            ++failures;
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    ++round;
  }
  state.counters["req_per_s"] = all.size() / seconds;
  state.counters["p50_us"] = percentile(all, 0.5);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["failures"] = failures.load();
}

// Pings from a fresh connection, one at a time, while `idle` kept-alive connections that each made
// one request stay open.
void idlePings(benchmark::State& state, bool libraryDefaults, int pings) {
  const int idle = static_cast<int>(state.range(0));
  Game game(libraryDefaults);
  const std::string pid = game.newPlayer();
  std::vector<std::unique_ptr<httplib::Client>> open;
  std::vector<std::thread> openers;
  for (int i = 0; i < idle; ++i)
    open.push_back(std::make_unique<httplib::Client>("127.0.0.1", game.port));
  // Opened together, as a burst of players would: with a fixed pool they queue behind each other.
  for (auto& c : open) {
    openers.emplace_back([&c] {
      c->set_keep_alive(true);
      c->set_read_timeout(60, 0);
      c->Get("/frothify/conntest.asp");
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < pings; ++i) {
      httplib::Client http("127.0.0.1", game.port);
      http.set_read_timeout(60, 0);
      const auto t0 = Clock::now();
      auto res = http.Post("/pailpop-api/", game.ping(pid), "application/x-www-form-urlencoded");
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!res) state.SkipWithError("a ping was not answered");
    }
  }
  for (auto& t : openers) t.join();
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = percentile(ms, 1.0);
  open.clear();
}

void BM_IdleConnections(benchmark::State& s) { idlePings(s, false, 200); }
void BM_IdleConnectionsLibraryDefaults(benchmark::State& s) { idlePings(s, true, 3); }

BENCHMARK(BM_ConnectionSweep)
    ->Arg(1)
    ->Arg(8)
    ->Arg(32)
    ->Arg(128)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleConnections)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleConnectionsLibraryDefaults)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
