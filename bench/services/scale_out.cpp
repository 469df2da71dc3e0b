// The game server on one machine and past it: "coins" per second and latency against the embedded
// store and against PostgreSQL with one, two and four server processes, beside the ceiling: as
// many processes of a static reply of the same size from the same HTTP library. Each server
// process is pinned to two cores of its own; the load runs on the cores that are left. Every row
// is driven with the same total of connections, spread over its processes (the per-address
// connection cap lifted, as every connection comes from 127.0.0.1), and the ceiling and the run
// take turns of SECONDS each, so that a change in the machine's load falls on both alike; the
// table gives the median of the turns.
//   tools/bench-scale-out.sh          (starts a PostgreSQL cluster on cores of its own, runs this)
//   bench_scale_out POSTGRES_URL [SECONDS] [CONNECTIONS] [TURNS]
// (POSTGRES_URL "-": the SQLite row only, no cluster needed)
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/services/server_child.h"
#include "services/HttpServer.h"
#include "services/PostgresStore.h"
#include "services/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kKey = "benchkey1234";
using bench::Child;
using bench::cores;
using bench::cpuMicros;
using bench::spawnServer;
using bench::stop;

// A child process that serves until killed; the port is read from its log (or its pipe).

// pailpop-server on `store` (its command-line words), pinned to two cores from `firstCore`.
Child server(const std::string& bin, const std::vector<std::string>& store,
             const std::string& keyFile, int firstCore, int workers) {
  // As many workers for the load as it has clients, each with a connection to the database. The
  // server keeps its last workers (16, a quarter of a small pool) for addresses holding none, and
  // every client here comes from one address: those come on top.
  int threads = workers;
  while (threads - std::min(16, threads / 4) < workers) ++threads;
  std::vector<std::string> args = {bin, "serve", "--listen", "127.0.0.1:0"};
  args.insert(args.end(), store.begin(), store.end());
  for (const std::string& a : {std::string("--api-key-file"), keyFile, std::string("--threads"),
                               std::to_string(threads), std::string("--api-rate"), std::string("0"),
                               std::string("--max-connections-per-address"), std::string("0")}) {
    args.push_back(a);
  }
  return spawnServer(std::move(args), firstCore);
}

// The ceiling: a static reply of the size of a "coins" reply, same library, same pinning.
Child staticServer(int firstCore, size_t replySize, int workers) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    cpu_set_t set = cores(firstCore, 2);
    sched_setaffinity(0, sizeof set, &set);
    close(fds[0]);
    // The server's own connection settings (pool, keep-alive bound, no delay), as many threads.
    httplib::Server s;
    services::ConnectionLimits limits;
    limits.maxThreads = static_cast<size_t>(workers);
    std::string reply = "{\"status\":true,\"error\":\"\",\"pad\":\"";
    reply += std::string(replySize - reply.size() - 2, ' ') + "\"}";
    s.Post("/pailpop-api/", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "application/json");
    });
    const services::ListenSocket listening = services::applyConnectionLimits(s, limits);
    int port = s.bind_to_any_port("127.0.0.1");
    listening.widenBacklog();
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
  int failures = 0;    // answers other than a "coins" accepted, and connections lost mid-reply
  int reconnects = 0;  // connections the server closed after a complete reply (its request bound)
  std::string firstFailure;
  double cpuUsPerRequest = 0;  // the server processes' CPU time over the answers they gave
};

double cpuMicros(const std::vector<Child>& servers) {
  double sum = 0;
  for (const Child& c : servers) sum += cpuMicros(c.pid);
  return sum;
}

// One kept-alive connection of the load: a player of its own, sending "coins" again as soon as
// the previous reply is complete. Raw sockets, so that the load costs far less than it measures.
struct Connection {
  int fd = -1;
  std::string request;
  std::string in;
  Clock::time_point sentAt;
};

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// A complete reply at the start of `in`: its length, status and whether the server closes the
// connection after it; 0 while incomplete.
struct Reply {
  size_t length = 0;
  int status = 0;
  bool closes = false;
  std::string_view body;
};
Reply parseReply(const std::string& in) {
  Reply r;
  const size_t head = in.find("\r\n\r\n");
  if (head == std::string::npos || in.size() < 12) return r;
  r.status = std::atoi(in.c_str() + 9);
  std::string lower(in, 0, head);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  size_t length = 0;
  if (auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
    length = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
  r.closes = lower.find("\r\nconnection: close") != std::string::npos;
  if (in.size() < head + 4 + length) return r;
  r.length = head + 4 + length;
  r.body = std::string_view(in).substr(head + 4, length);
  return r;
}

// `perServer` connections per server, each with a player of its own, for `seconds`; one epoll
// loop per load core.
Figures load(const std::vector<Child>& servers, int perServer, double seconds, int firstLoadCore,
             int loadCores) {
  const int clients = perServer * static_cast<int>(servers.size());
  std::vector<int> ports(clients);
  std::vector<std::string> requests(clients);
  std::atomic<int> failures{0}, reconnects{0};
  std::mutex failureMutex;
  std::string firstFailure;
  auto fail = [&](const std::string& what) {
    if (failures++ == 0) {
      std::lock_guard lock(failureMutex);
      firstFailure = what;
    }
  };
  const std::string fixed = "k=" + kKey + "&plat=2&did=android+9&pid=";
  for (int c = 0; c < clients; ++c) {
    ports[c] = servers[c % servers.size()].port;
    httplib::Client http("127.0.0.1", ports[c]);
    auto ping = http.Post("/pailpop-api/", fixed + "&", "application/x-www-form-urlencoded");
    std::string pid;
    if (ping && ping->status == 200) {
      auto j = nlohmann::json::parse(ping->body, nullptr, false);
      if (j.is_object()) pid = j.value("pid", "");
    }
    // The same balance every time: a real write each, never a raise the server must refuse.
    const std::string body = fixed + pid + "&cmd=coins&amount=0";
    requests[c] = "POST /pailpop-api/ HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(ports[c]) +
                  "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::atomic<bool> measuring{false}, done{false};
  const int threadsWanted = std::min(loadCores, clients);
  std::vector<std::vector<double>> latencies(threadsWanted);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadsWanted; ++t) {
    threads.emplace_back([&, t] {
      cpu_set_t set = cores(firstLoadCore, loadCores);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
      const int ep = epoll_create1(0);
      std::vector<Connection> conns;
      std::vector<int> portOf;
      for (int c = t; c < clients; c += threadsWanted) {
        conns.push_back({-1, requests[c], {}, {}});
        portOf.push_back(ports[c]);
      }
      auto open = [&](size_t i) {
        Connection& k = conns[i];
        if (k.fd >= 0) epoll_ctl(ep, EPOLL_CTL_DEL, k.fd, nullptr), close(k.fd);
        k.in.clear();
        k.fd = connectTo(portOf[i]);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_ADD, k.fd, &e);
        // A nonblocking connect queues the request until the connection is up.
        k.sentAt = Clock::now();
        pollfd p{k.fd, POLLOUT, 0};
        poll(&p, 1, 5000);
        if (send(k.fd, k.request.data(), k.request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(k.request.size())) {
          fail("cannot send a request");
        }
      };
      for (size_t i = 0; i < conns.size(); ++i) open(i);
      epoll_event events[64];
      char buf[16384];
      while (!done) {
        const int n = epoll_wait(ep, events, 64, 100);
        for (int e = 0; e < n; ++e) {
          const size_t i = events[e].data.u64;
          Connection& k = conns[i];
          const ssize_t got = recv(k.fd, buf, sizeof buf, 0);
          if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
          if (got <= 0) {
            if (measuring)
              fail(k.in.empty() ? "connection closed before a reply" : "reply cut off");
            open(i);
            continue;
          }
          k.in.append(buf, static_cast<size_t>(got));
          const Reply r = parseReply(k.in);
          if (r.length == 0) continue;
          const auto now = Clock::now();
          const bool accepted =
              r.status == 200 && r.body.find("\"status\":true") != std::string_view::npos;
          if (measuring) {
            if (accepted)
              latencies[t].push_back(
                  std::chrono::duration<double, std::micro>(now - k.sentAt).count());
            else
              fail("HTTP " + std::to_string(r.status) + ": " + std::string(r.body.substr(0, 120)));
          }
          if (r.closes) {
            if (measuring) ++reconnects;
            open(i);
            continue;
          }
          k.in.erase(0, r.length);
          k.sentAt = now;
          if (send(k.fd, k.request.data(), k.request.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(k.request.size())) {
            open(i);
          }
        }
      }
      for (auto& k : conns) close(k.fd);
      close(ep);
    });
  }
  // Warm-up: every connection open and every player made before the clock starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpuBefore = cpuMicros(servers);
  measuring = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  const double cpuUsed = cpuMicros(servers) - cpuBefore;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.failures = failures;
  f.reconnects = reconnects;
  f.firstFailure = firstFailure;
  f.perSecond = all.size() / elapsed;
  if (!all.empty()) f.cpuUsPerRequest = cpuUsed / static_cast<double>(all.size());
  if (!all.empty()) {
    f.p50Us = all[all.size() / 2];
    f.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return f;
}

// The store alone, without HTTP: `threads` callers of setCoins at once, each for a player of its
// own, on the cores the servers use. What the database (and the store's code) can commit.
double storeAlone(services::Store& store, int threads, int serverCores, double seconds) {
  std::atomic<bool> measuring{false}, done{false};
  std::atomic<int64_t> calls{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      cpu_set_t set = cores(0, serverCores);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
      char pid[33];
      std::snprintf(pid, sizeof pid, "%08x%08x%016x", getpid(), t,
                    static_cast<unsigned>(time(nullptr)));
      const services::Visit v{pid, 2, "android 9", time(nullptr)};
      if (!store.createPlayer(v).ok()) ++failed;
      while (!done) {
        const bool ok = store.setCoins(v, 0, services::EarningBound::unbounded()).ok();
        if (!measuring) continue;
        ok ? ++calls : ++failed;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  measuring = true;
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  for (auto& w : workers) w.join();
  if (failed) std::fprintf(stderr, "store alone: %d calls failed\n", failed.load());
  return static_cast<double>(calls) / elapsed;
}

// The middle value (the upper one of an even count).
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s POSTGRES_URL [SECONDS] [CONNECTIONS] [TURNS]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string url = argv[1];
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2;
  const int total = argc > 3 ? std::max(4, std::atoi(argv[3])) : 256;
  const int turns = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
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

  std::printf("%d connections in every row, %d turns of %.1f s of the ceiling and the run each\n\n",
              total, turns, seconds);
  std::printf(
      "| store | server processes | coins/s | p50 ms | p99 ms | failures | server CPU us/coins | "
      "store alone/s | static ceiling/s | ratio (turns) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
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
    if (url == "-" && cfg.store[0] == "--database") continue;  // the embedded store's row only
    const int perServer = std::max(1, total / cfg.processes);
    // Both sets of processes stay up, on the same cores; only the one under load works.
    std::vector<Child> ceiling, servers;
    for (int i = 0; i < cfg.processes; ++i) {
      ceiling.push_back(staticServer(2 * i, replySize, perServer));
      servers.push_back(server(bin, cfg.store, keyFile, 2 * i, perServer));
    }
    if (std::any_of(servers.begin(), servers.end(), [](auto& s) { return s.port <= 0; }) ||
        std::any_of(ceiling.begin(), ceiling.end(), [](auto& s) { return s.port <= 0; })) {
      std::fprintf(stderr, "a server did not start\n");
      stop(servers);
      stop(ceiling);
      return 1;
    }
    std::vector<Figures> runs;
    std::vector<double> tops, ratios, rates;
    for (int t = 0; t < turns; ++t) {
      const Figures top = load(ceiling, perServer, seconds, firstLoadCore, loadCores);
      const Figures f = load(servers, perServer, seconds, firstLoadCore, loadCores);
      if (top.failures > 0)
        std::fprintf(stderr, "the ceiling failed %d times, first: %s\n", top.failures,
                     top.firstFailure.c_str());
      if (f.failures > 0) std::fprintf(stderr, "first failure: %s\n", f.firstFailure.c_str());
      tops.push_back(top.perSecond);
      rates.push_back(f.perSecond);
      ratios.push_back(top.perSecond > 0 ? f.perSecond / top.perSecond : 0);
      runs.push_back(f);
    }
    stop(servers);
    stop(ceiling);
    // The latencies and failures of the turn whose rate is the median.
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.perSecond < b.perSecond; });
    const Figures& f = runs[runs.size() / 2];
    const double rate = median(rates);
    if (cfg.store[0] == "--database" && cfg.processes == 1) pgOne = rate;
    double alone = 0;
    {
      const int callers = perServer * cfg.processes;
      std::unique_ptr<services::Store> store;
      if (cfg.store[0] == "--database") {
        store = services::PostgresStore::open(url, static_cast<size_t>(callers));
      } else {
        std::filesystem::create_directories(dir / "alone");
        store = services::SqliteStore::open(dir / "alone" / "pailpop.sqlite3");
      }
      if (store) alone = storeAlone(*store, callers, 2 * cfg.processes, seconds);
    }
    std::string turnRatios;
    for (double r : ratios)
      turnRatios += (turnRatios.empty() ? "" : " ") + std::to_string(r).substr(0, 4);
    std::printf("| %s | %d | %.0f | %.2f | %.2f | %d | %.0f | %.0f | %.0f | %.2f (%s) |\n",
                cfg.name, cfg.processes, rate, f.p50Us / 1000, f.p99Us / 1000, f.failures,
                f.cpuUsPerRequest, alone, median(tops), median(ratios), turnRatios.c_str());
    if (cfg.store[0] == "--database" && cfg.processes > 1 && pgOne > 0) {
      std::printf("|   | scale-out x%.2f over one process |  |  |  |  |  |  |  |  |\n",
                  rate / pgOne);
    }
    std::fflush(stdout);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
