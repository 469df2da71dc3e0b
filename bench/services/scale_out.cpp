// The game server on one machine and past it: "coins" per second and latency against the embedded
// store and against PostgreSQL with one, two and four server processes, beside the ceiling: as
// many processes of a static reply of the same size from the same HTTP library. Each server
// process is pinned to two cores of its own; the load runs on the cores that are left.
//   tools/bench-scale-out.sh          (starts a PostgreSQL cluster on cores of its own, runs this)
//   bench_scale_out POSTGRES_URL [SECONDS]
#include <httplib.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const std::string kKey = "benchkey1234";
constexpr int kClientsPerServer = 16;

// Cores [first, first + count) of this machine.
cpu_set_t cores(int first, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = first; c < first + count; ++c) CPU_SET(c, &set);
  return set;
}

// A child process that serves until killed; the port is read from its log (or its pipe).
struct Child {
  pid_t pid = -1;
  int port = 0;
};

void stop(std::vector<Child>& children) {
  for (auto& c : children) {
    if (c.pid > 0) kill(c.pid, SIGKILL), waitpid(c.pid, nullptr, 0);
  }
  children.clear();
}

// pailpop-server on `store` (its command-line words), pinned to two cores from `firstCore`.
Child server(const std::string& bin, const std::vector<std::string>& store,
             const std::string& keyFile, int firstCore) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    cpu_set_t set = cores(firstCore, 2);
    sched_setaffinity(0, sizeof set, &set);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    // As many workers as the load has clients, each with a connection to the database.
    std::vector<std::string> args = {bin, "serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), store.begin(), store.end());
    for (const char* a : {"--api-key-file", "", "--threads", "16", "--api-rate", "0"}) {
      args.push_back(*a ? a : keyFile);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  FILE* log = fdopen(fds[0], "r");
  char line[512];
  static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  while (std::fgets(line, sizeof line, log)) {
    std::cmatch m;
    if (std::regex_search(line, m, listening)) {
      c.port = std::stoi(m[1].str());
      break;
    }
  }
  // The access log goes on: keep reading it so the server never blocks on a full pipe.
  std::thread([log] {
    char buf[4096];
    while (std::fread(buf, 1, sizeof buf, log) > 0) {
    }
    std::fclose(log);
  }).detach();
  return c;
}

// The ceiling: a static reply of the size of a "coins" reply, same library, same pinning.
Child staticServer(int firstCore, size_t replySize) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    cpu_set_t set = cores(firstCore, 2);
    sched_setaffinity(0, sizeof set, &set);
    close(fds[0]);
    httplib::Server s;
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    s.set_tcp_nodelay(true);
    const std::string reply(replySize, ' ');
    s.Post("/pailpop-api/", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "application/json");
    });
    int port = s.bind_to_any_port("127.0.0.1");
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    s.listen_after_bind();
    _exit(0);
  }
  close(fds[1]);
  if (read(fds[0], &c.port, sizeof c.port) != sizeof c.port) c.port = 0;
  close(fds[0]);
  return c;
}

struct Figures {
  double perSecond = 0, p50Us = 0, p99Us = 0;
  int failures = 0;
};

// kClientsPerServer keep-alive clients per server, each with a player of its own, for `seconds`.
Figures load(const std::vector<Child>& servers, double seconds, int firstLoadCore, int loadCores) {
  const int clients = kClientsPerServer * static_cast<int>(servers.size());
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures{0};
  std::atomic<bool> go{false}, measuring{false}, done{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      cpu_set_t set = cores(firstLoadCore, loadCores);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
      httplib::Client http("127.0.0.1", servers[c % servers.size()].port);
      http.set_keep_alive(true);
      http.set_tcp_nodelay(true);
      const std::string fixed = "k=" + kKey + "&plat=2&did=android+9&pid=";
      auto ping = http.Post("/pailpop-api/", fixed + "&", "application/x-www-form-urlencoded");
      std::string pid;
      if (ping && ping->status == 200) {
        auto j = nlohmann::json::parse(ping->body, nullptr, false);
        if (j.is_object()) pid = j.value("pid", "");
      }
      // The same balance every time: a real write each, never a raise the server must refuse.
      const std::string body = fixed + pid + "&cmd=coins&amount=0";
      while (!go) std::this_thread::yield();
      while (!done) {
        const auto t0 = Clock::now();
        auto res = http.Post("/pailpop-api/", body, "application/x-www-form-urlencoded");
        const auto t1 = Clock::now();
        if (!measuring) continue;
        if (!res || res->status != 200 || pid.empty()) ++failures;
        latencies[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Warm-up: every connection made and every player created before the clock starts.
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  measuring = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  done = true;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.failures = failures;
  f.perSecond = all.size() / elapsed;
  if (!all.empty()) {
    f.p50Us = all[all.size() / 2];
    f.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s POSTGRES_URL [SECONDS]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string url = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  const std::string bin = PAILPOP_SERVER_BIN;
  const int ncpu = static_cast<int>(std::thread::hardware_concurrency());
  if (ncpu < 12)
    std::fprintf(stderr, "warning: %d cores; four pinned servers need 8 of them\n", ncpu);
  // Servers on cores 0..7 (two each); the load on the cores after them, the database (started by
  // the script) on the last ones.
  const int firstLoadCore = 8, loadCores = std::max(1, ncpu - 8 - 3);
  const auto dir =
      std::filesystem::temp_directory_path() / ("pailpop-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "key") << kKey << "\n";
  const std::string keyFile = (dir / "key").string();
  // A "coins" reply is about this long.
  const size_t replySize = 160;

  std::printf(
      "| store | server processes | coins/s | p50 ms | p99 ms | failures | static ceiling/s | "
      "ratio |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  double pgOne = 0;
  struct Config {
    const char* name;
    std::vector<std::string> store;
    int processes;
  };
  const Config configs[] = {{"SQLite", {"--data", (dir / "data").string()}, 1},
                            {"PostgreSQL", {"--database", url}, 1},
                            {"PostgreSQL", {"--database", url}, 2},
                            {"PostgreSQL", {"--database", url}, 4}};
  for (const Config& cfg : configs) {
    std::vector<Child> ceiling;
    for (int i = 0; i < cfg.processes; ++i) ceiling.push_back(staticServer(2 * i, replySize));
    Figures top = load(ceiling, seconds, firstLoadCore, loadCores);
    stop(ceiling);
    std::vector<Child> servers;
    for (int i = 0; i < cfg.processes; ++i)
      servers.push_back(server(bin, cfg.store, keyFile, 2 * i));
    if (std::any_of(servers.begin(), servers.end(), [](auto& s) { return s.port <= 0; })) {
      std::fprintf(stderr, "a server did not start\n");
      stop(servers);
      return 1;
    }
    Figures f = load(servers, seconds, firstLoadCore, loadCores);
    stop(servers);
    if (cfg.store[0] == "--database" && cfg.processes == 1) pgOne = f.perSecond;
    std::printf("| %s | %d | %.0f | %.2f | %.2f | %d | %.0f | %.2f |\n", cfg.name, cfg.processes,
                f.perSecond, f.p50Us / 1000, f.p99Us / 1000, f.failures, top.perSecond,
                f.perSecond / top.perSecond);
    if (cfg.store[0] == "--database" && cfg.processes > 1 && pgOne > 0) {
      std::printf("|   | scale-out x%.2f over one process |  |  |  |  |  |  |\n",
                  f.perSecond / pgOne);
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
