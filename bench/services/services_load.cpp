// Requests per second and p99 latency of the game server on loopback with concurrent keep-alive
// clients: the "coins" command and the ping, each against a plain static reply of the same size
// from the same HTTP library (the ceiling) with the same number of worker threads. The two take
// turns in short slices, so that both see the same machine; on a shared machine compare the
// ratios (median over the slices), not the absolute figures. Run a Release build:
//   bench_services_load --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "services/Service.h"
#include "services/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kKey = "benchkey1234";
// Each iteration is one slice: this many requests per client to the ceiling, then to the server
// (or the other way round, every second slice).
constexpr int kRequestsPerClient = 250;
constexpr int kSlices = 24;
// Both servers get the same pool: as many workers as the library gives by default.
const size_t kWorkers = CPPHTTPLIB_THREAD_POOL_COUNT;

// Latencies of every request of a series of loads, and the time they took together.
struct Load {
  double seconds = 0;
  std::vector<double> latenciesUs;
  int failures = 0;

  double perSecond() const { return latenciesUs.size() / seconds; }
  double percentileUs(double p) const {
    std::vector<double> v = latenciesUs;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(v.size() * p))];
  }
};

// `clients` threads, each on its own keep-alive connection, send `kRequestsPerClient` POSTs with
// bodies from `body(client, i)`; adds them to `into`.
void runLoad(int port, int clients, const std::function<std::string(int, int)>& body, Load& into) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client http("127.0.0.1", port);
      http.set_keep_alive(true);
      http.set_tcp_nodelay(true);  // as libcurl, the game's client, does
      latencies[c].reserve(kRequestsPerClient);
      for (int i = 0; i < kRequestsPerClient; ++i) {
        const std::string b = body(c, i);
        const auto t0 = Clock::now();
        auto res = http.Post("/pailpop-api/", b, "application/x-www-form-urlencoded");
        const auto t1 = Clock::now();
        if (!res || res->status != 200) ++failures;
        latencies[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  into.seconds += std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& v : latencies) into.latenciesUs.insert(into.latenciesUs.end(), v.begin(), v.end());
  into.failures += failures;
}

class Running {
 public:
  explicit Running(std::unique_ptr<httplib::Server> s) : server_(std::move(s)) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_->set_keep_alive_max_count(1000000);
    server_->set_tcp_nodelay(true);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Running() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// The game server over a fresh SQLite file, with one player per client.
struct GameServer {
  explicit GameServer(services::SyncMode sync) {
    char tmpl[] = "/tmp/pailpop-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    store = services::SqliteStore::open(dir / "pailpop.sqlite3", sync);
    services::ServiceConfig config;
    config.apiLimit = {};  // every client comes from one address here
    config.apiKey = kKey;
    config.publicBaseUrl = "http://127.0.0.1/";
    service = std::make_unique<services::Service>(*store, config);
    auto server = std::make_unique<httplib::Server>();
    service->mount(*server);
    running = std::make_unique<Running>(std::move(server));
  }
  ~GameServer() {
    running.reset();
    service.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }
  std::vector<std::string> players(int n) {
    std::vector<std::string> ids;
    httplib::Client http("127.0.0.1", running->port());
    for (int i = 0; i < n; ++i) {
      auto res = http.Post("/pailpop-api/", ping(""), "application/x-www-form-urlencoded");
      ids.push_back(nlohmann::json::parse(res->body)["pid"]);
    }
    return ids;
  }
  static std::string ping(const std::string& pid) {
    return "k=" + kKey + "&pid=" + pid + "&plat=2&did=android+9&";
  }
  static std::string coins(const std::string& pid, int amount) {
    return ping(pid) + "cmd=coins&amount=" + std::to_string(amount);
  }
  std::string replyTo(const std::string& body) {
    httplib::Client http("127.0.0.1", running->port());
    return http.Post("/pailpop-api/", body, "application/x-www-form-urlencoded")->body;
  }

  std::filesystem::path dir;
  std::unique_ptr<services::SqliteStore> store;
  std::unique_ptr<services::Service> service;
  std::unique_ptr<Running> running;
};

// A server that answers every POST with the same bytes.
std::unique_ptr<Running> staticServer(const std::string& reply) {
  auto server = std::make_unique<httplib::Server>();
  server->Post("/pailpop-api/", [reply](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply, "application/json; charset=utf-8");
  });
  return std::make_unique<Running>(std::move(server));
}

void report(benchmark::State& state, const Load& l, const char* prefix) {
  state.counters[std::string(prefix) + "req_per_s"] = l.perSecond();
  state.counters[std::string(prefix) + "p50_us"] = l.percentileUs(0.5);
  state.counters[std::string(prefix) + "p99_us"] = l.percentileUs(0.99);
  state.counters[std::string(prefix) + "failures"] = l.failures;
}

enum class Command { coins, ping };

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Each iteration runs one slice of the ceiling's load and one of the command's, in turns, so that
// both see the same machine; the rates and latencies are over all slices, the ratio is the median
// of the slices' ratios (one slice hit by another program's burst does not decide it).
void commandAgainstCeiling(benchmark::State& state, Command command, services::SyncMode sync) {
  const int clients = static_cast<int>(state.range(0));
  double load[1] = {0};
  getloadavg(load, 1);
  GameServer game(sync);
  const auto pids = game.players(clients);
  auto body = [&](int c, int i) {
    return command == Command::coins ? GameServer::coins(pids[c], i) : GameServer::ping(pids[c]);
  };
  auto ceiling = staticServer(game.replyTo(body(0, 0)));
  Load server, top;
  std::vector<double> ratios;
  bool ceilingFirst = true;
  for (auto _ : state) {
    Load serverSlice, topSlice;
    if (ceilingFirst) runLoad(ceiling->port(), clients, body, topSlice);
    runLoad(game.running->port(), clients, body, serverSlice);
    if (!ceilingFirst) runLoad(ceiling->port(), clients, body, topSlice);
    ceilingFirst = !ceilingFirst;
    state.SetIterationTime(serverSlice.seconds);
    ratios.push_back(serverSlice.perSecond() / topSlice.perSecond());
    for (auto [from, into] : {std::pair{&serverSlice, &server}, std::pair{&topSlice, &top}}) {
      into->seconds += from->seconds;
      into->latenciesUs.insert(into->latenciesUs.end(), from->latenciesUs.begin(),
                               from->latenciesUs.end());
      into->failures += from->failures;
    }
  }
  report(state, server, "");
  report(state, top, "ceiling_");
  state.counters["ratio"] = median(ratios);
  state.counters["nproc"] = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
  state.counters["load"] = load[0];
  state.SetItemsProcessed(state.iterations() * clients * kRequestsPerClient);
}

void BM_Coins(benchmark::State& s) {
  commandAgainstCeiling(s, Command::coins, services::SyncMode::normal);
}
void BM_CoinsSyncFull(benchmark::State& s) {
  commandAgainstCeiling(s, Command::coins, services::SyncMode::full);
}
void BM_Ping(benchmark::State& s) {
  commandAgainstCeiling(s, Command::ping, services::SyncMode::normal);
}

BENCHMARK(BM_Coins)->Arg(1)->Arg(4)->Arg(8)->Iterations(kSlices)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_Ping)->Arg(8)->Iterations(kSlices)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoinsSyncFull)
    ->Arg(8)
    ->Iterations(kSlices / 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
