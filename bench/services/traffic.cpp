// A day of players, compressed: simulated players arrive open-loop at a given rate and play a
// session each as the game does (start-up ping, a balance report after every round and video,
// the store, entries bought under a request id, worlds, sign-up, photos and their public pages),
// against one or several pailpop-server processes on one PostgreSQL database. Prints latency per
// command, refusals, errors, the servers' CPU per request and the database's CPU, then checks
// that every acknowledged write is in the database.
//   tools/bench-traffic.sh            (starts a cluster, runs 1, 2 and 4 processes)
//   bench_traffic URL CLUSTER_DIR [--processes N] [--rate SESSIONS/S] [--seconds S] [mix...]
// The mix (per player per day) and every other parameter: see usage() and services/CAPACITY.md.
#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <queue>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/services/server_child.h"
#include "tests/services/Pictures.h"

namespace {

using bench::Child;
using bench::cores;
using bench::cpuMicros;

using Clock = std::chrono::steady_clock;
const std::string kKey = "benchkey1234";

// What one player does in a day, on average. A session is one start of the game.
struct Mix {
  double sessions = 3;        // start-up pings
  double rounds = 18;         // each followed by a "coins" report
  double videos = 6;          // "video" then a "coins" report
  double storeOpens = 1.5;    // "getProd"
  double purchases = 0.6;     // "addEnt" (registered players), from an open store
  double worlds = 0.05;       // "boughtworld" after its "coins" report
  double signUpShare = 0.3;   // of new players, who register in their first session
  double profileOpens = 0.1;  // "getuser" (also before every sign-up)
  double photos = 0.2;        // uploads
  double viewsPerPhoto = 3;   // public page views, each the page and its picture
  double newShare = 0.2;      // of sessions, by players the server has not seen
};

enum Cmd {
  kPing,
  kCoins,
  kVideo,
  kGetProd,
  kAddEnt,
  kWorld,
  kGetUser,
  kRegister,
  kUpload,
  kPage,
  kPhoto,
  kCmds
};
const char* const kCmdNames[kCmds] = {"ping",   "coins",       "video",     "getProd",
                                      "addEnt", "boughtworld", "getuser",   "register",
                                      "upload", "page",        "page photo"};

struct Product {
  int64_t id, coins;
};

// A simulated install. Only one session uses it at a time.
struct Player {
  std::string pid;
  uint32_t address = 0;  // its own loopback address, so per-address limits see one player
  bool registered = false;
  int64_t balance = 10000;  // the game's opening balance
  int64_t created = 0;      // unix seconds, for the balance bound
  double raised = 0;        // what its reports have raised the recorded balance by
  // What the server acknowledged: the recorded balance and entries per product.
  int64_t ackedCoins = 0;
  bool coinsKnown = false;
  std::map<int64_t, int64_t> ackedEntries;
  // Owed to the server (a report, a purchase) after a time-out: sent again at the next contact.
  bool reportOwed = true;
  struct Order {
    std::string rid;
    int64_t product, count, cost;
  };
  std::vector<Order> journal;
  std::vector<std::string> photos;
  int worldsBought = 0;
  bool worldOwed = false;  // reported after the balance that paid for it
  bool timedOut = false;   // a request of it went unanswered (see verify)
};

struct Step {
  Cmd cmd;
};

struct Stats {
  std::vector<double> ms[kCmds];
  int64_t refused[kCmds] = {};
  int64_t errors[kCmds] = {};
  int64_t timeouts[kCmds] = {};
  std::map<std::string, int64_t> kinds;  // refusal and error texts
  void add(const Stats& o) {
    for (int c = 0; c < kCmds; ++c) {
      ms[c].insert(ms[c].end(), o.ms[c].begin(), o.ms[c].end());
      refused[c] += o.refused[c], errors[c] += o.errors[c], timeouts[c] += o.timeouts[c];
    }
    for (auto& [k, v] : o.kinds) kinds[k] += v;
  }
};

struct Options {
  std::string url, clusterDir;
  int processes = 1;
  double rate = 20;  // sessions starting per second
  double seconds = 30;
  int population = 100000;  // players from before the run
  double think = 1;     // between a reply and the next request of a session (a compressed round)
  double timeout = 10;  // the game's wait for a reply
  int threads = 64;     // per server process (and its database connections)
  double photoRetentionDays = 0;
  int photoStoreMib = 2048;
  int loadThreads = 3;
  Mix mix;
};

// The database's CPU: the postmaster, its live processes and those it has reaped.
double databaseCpuMicros(pid_t postmaster) {
  double sum = cpuMicros(postmaster, true);
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const size_t end = all.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(all.substr(end + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    if (std::atoi(ppid.c_str()) == postmaster) sum += cpuMicros(std::atoi(name.c_str()));
  }
  return sum;
}

// pailpop-server on the database, pinned to two cores from `firstCore`.
Child server(const Options& o, const std::string& keyFile, int firstCore) {
  std::vector<std::string> args = {PAILPOP_SERVER_BIN,
                                   "serve",
                                   "--listen",
                                   "127.0.0.1:0",
                                   "--database",
                                   o.url,
                                   "--api-key-file",
                                   keyFile,
                                   "--threads",
                                   std::to_string(o.threads),
                                   "--photo-store-mib",
                                   std::to_string(o.photoStoreMib),
                                   "--photo-retention-days",
                                   std::to_string(static_cast<int>(o.photoRetentionDays))};
  return bench::spawnServer(std::move(args), firstCore);
}

struct Reply {
  size_t length = 0;  // 0 while incomplete
  int status = 0;
  std::string_view body;
};
Reply parseReply(const std::string& in, bool closed) {
  Reply r;
  const size_t head = in.find("\r\n\r\n");
  if (head == std::string::npos || in.size() < 12) return r;
  r.status = std::atoi(in.c_str() + 9);
  std::string lower(in, 0, head);
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  size_t length = std::string::npos;
  if (auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
    length = std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
  if (length == std::string::npos) {
    if (!closed) return r;
    length = in.size() - head - 4;
  }
  if (in.size() < head + 4 + length) return r;
  r.length = head + 4 + length;
  r.body = std::string_view(in).substr(head + 4, length);
  return r;
}

std::string hex(std::mt19937_64& rng, int bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < bytes; ++i) {
    const auto b = rng();
    s += digits[b & 15], s += digits[(b >> 4) & 15];
  }
  return s;
}

int64_t unixNow() { return static_cast<int64_t>(std::time(nullptr)); }

// The players the run has made, shared by the load threads: a session takes one that is idle.
struct Players {
  std::mutex mutex;
  std::vector<std::unique_ptr<Player>> all;
  std::vector<Player*> idle;
  Player* take(bool fresh, std::mt19937_64& rng) {
    std::lock_guard lock(mutex);
    if (!fresh && !idle.empty()) {
      const size_t i = rng() % idle.size();
      Player* p = idle[i];
      idle[i] = idle.back();
      idle.pop_back();
      return p;
    }
    return make();
  }
  // A new player with its own address; the caller holds the lock.
  Player* make() {
    all.push_back(std::make_unique<Player>());
    Player* p = all.back().get();
    const uint32_t n = static_cast<uint32_t>(all.size());
    // 127.1.0.1 onwards, never a .0 or .255 host part.
    p->address =
        (127u << 24) | ((1 + n / 62500) << 16) | (((n / 250) % 250 + 1) << 8) | (n % 250 + 1);
    p->created = unixNow();
    return p;
  }
  void give(Player* p) {
    std::lock_guard lock(mutex);
    idle.push_back(p);
  }
};

// The balance bound the server applies (services/README.md "Balance bound") at its defaults:
// an honest game cannot have earned more, so the simulated one never reports more.
constexpr double kPerRound = 70, kPerSecond = 24 * kPerRound / 43200,
                 kHeadroom = 10000 + 2 * 24 * kPerRound + 50;

// Sessions in flight at once, each with at most one connection: below the open-file limit.
constexpr int kMaxSessions = 15000;

struct Shared {
  const Options* o;
  std::vector<int> ports;
  std::vector<Product> products;
  std::string photoBody;  // a framed photo as the game uploads it
  Players players;
  std::atomic<bool> arriving{true};
  Clock::time_point windowStart, windowEnd;
  std::atomic<int64_t> sessions{0}, active{0}, skipped{0};
};

// One session in flight: its script and the connection of its current request.
struct Session {
  Player* player = nullptr;
  std::vector<Cmd> script;
  size_t next = 0;
  int fd = -1;
  int port = 0;
  std::string out, in;
  size_t sent = 0;
  Cmd cmd = kPing;
  Player::Order order;  // the purchase in flight
  int owedTries = 0;    // requests of what was owed in this session
  int64_t reportedBalance = 0;
  Clock::time_point sentAt;
  uint64_t generation = 0;  // tells a time-out from a request answered before it
};

class LoadThread {
 public:
  LoadThread(Shared& s, int index) : s_(s), rng_(0x5eed + index), index_(index) {}

  void run(int firstCore, int nCores) {
    cpu_set_t set = cores(firstCore, nCores);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    ep_ = epoll_create1(0);
    const Options& o = *s_.o;
    const double perThread = o.rate / o.loadThreads;
    std::exponential_distribution<double> gap(perThread);
    auto nextArrival = Clock::now();
    Clock::time_point drainUntil{};
    while (s_.arriving || !sessions_.empty()) {
      const auto now = Clock::now();
      if (!s_.arriving && drainUntil == Clock::time_point{})
        drainUntil = now + std::chrono::seconds(static_cast<int>(o.timeout + 4 * o.think + 5));
      if (!s_.arriving && now > drainUntil) {
        abandoned = abandon();
        break;
      }
      while (s_.arriving && nextArrival <= now) {
        startSession();
        nextArrival +=
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap(rng_)));
      }
      // Timers due: next requests after a think time, and time-outs.
      while (!timers_.empty() && timers_.top().at <= now) {
        Timer t = timers_.top();
        timers_.pop();
        auto it = sessions_.find(t.session);
        if (it == sessions_.end() || it->second.generation != t.generation) continue;
        if (t.timeout)
          timedOut(t.session, it->second);
        else
          send(t.session, it->second);
      }
      auto wake = s_.arriving ? nextArrival : now + std::chrono::milliseconds(50);
      if (!timers_.empty()) wake = std::min(wake, timers_.top().at);
      const int ms = static_cast<int>(std::clamp<int64_t>(
          std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count(), 0, 50));
      epoll_event events[128];
      const int n = epoll_wait(ep_, events, 128, ms);
      for (int e = 0; e < n; ++e) {
        auto it = sessions_.find(events[e].data.u64);
        if (it != sessions_.end()) ready(it->first, it->second, events[e].events);
      }
    }
    close(ep_);
  }

  Stats stats;

 private:
  struct Timer {
    Clock::time_point at;
    uint64_t session, generation;
    bool timeout;
    bool operator<(const Timer& o) const { return at > o.at; }
  };

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // A count with mean `mean`: its whole part, plus one with the chance of the rest.
  int count(double mean) {
    const int whole = static_cast<int>(mean);
    return whole + (chance(mean - whole) ? 1 : 0);
  }

  void startSession() {
    const Mix& m = s_.o->mix;
    if (s_.active >= kMaxSessions) {
      ++s_.skipped;
      return;
    }
    Player* p = s_.players.take(chance(m.newShare), rng_);
    const uint64_t id = (static_cast<uint64_t>(index_) << 48) | ++counter_;
    Session& k = sessions_[id];
    k.player = p;
    k.port = s_.ports[rng_() % s_.ports.size()];
    const double per = 1 / m.sessions;  // of a day's actions, one session's share
    k.script.push_back(kPing);
    if (p->pid.empty() && chance(m.signUpShare)) {
      k.script.push_back(kGetUser);
      k.script.push_back(kRegister);
    }
    if (chance(m.profileOpens * per)) k.script.push_back(kGetUser);
    const int rounds = count(m.rounds * per), videos = count(m.videos * per);
    // A round's report, then its videos (each owes a report of its own).
    for (int r = 0; r < rounds; ++r) {
      k.script.push_back(kCoins);
      if (r < videos) k.script.push_back(kVideo);
    }
    if (chance(m.worlds * per)) k.script.push_back(kWorld);
    const int opens = count(m.storeOpens * per);
    const double buyPerOpen = m.storeOpens > 0 ? m.purchases / m.storeOpens : 0;
    for (int i = 0; i < opens; ++i) {
      k.script.push_back(kGetProd);
      if (chance(buyPerOpen)) k.script.push_back(kAddEnt);
    }
    if (chance(m.photos * per)) {
      k.script.push_back(kUpload);
      for (int v = count(m.viewsPerPhoto); v > 0; --v)
        k.script.push_back(kPage), k.script.push_back(kPhoto);
    }
    ++s_.sessions;
    ++s_.active;
    send(id, k);
  }

  std::string api(const Player& p, const std::string& rest) {
    return "k=" + kKey + "&plat=2&did=android+9&pid=" + p.pid + (rest.empty() ? "" : "&" + rest);
  }

  // The next request of the session, or its end. What is owed goes first, as the game sends it.
  void send(uint64_t id, Session& k) {
    Player& p = *k.player;
    std::string method = "POST", path = "/pailpop-api/", body;
    Cmd cmd;
    bool scripted = false;
    if (p.pid.empty()) {
      if (k.owedTries >= 3) return finish(id, k);
      cmd = kPing;  // a new install first learns its id
      if (k.next == 0) ++k.next;
    } else if (!p.journal.empty() && k.owedTries < 3) {
      cmd = kAddEnt;
    } else if (p.reportOwed && k.owedTries < 3) {
      cmd = kCoins;
    } else if (p.worldOwed && k.owedTries < 3) {
      cmd = kWorld;
    } else if (k.next < k.script.size()) {
      cmd = k.script[k.next++];
      scripted = true;
    } else {
      // What is still owed goes at the next start (or when the run settles).
      finish(id, k);
      return;
    }
    if (!scripted) ++k.owedTries;
    switch (cmd) {
      case kPing:
        body = api(p, "");
        break;
      case kCoins: {
        // A round's pay, never beyond what the bound lets an honest game have had.
        if (scripted) p.balance += payable(p, std::uniform_int_distribution<int64_t>(5, 10)(rng_));
        body = api(p, "cmd=coins&amount=" + std::to_string(p.balance));
        k.reportedBalance = p.balance;
        break;
      }
      case kVideo:
        body = api(p, "cmd=video");
        break;
      case kGetProd:
        body = api(p, "cmd=getProd");
        break;
      case kAddEnt: {
        if (p.journal.empty()) {
          if (!p.registered || s_.products.empty()) return send(id, k);
          const Product& pr = s_.products[rng_() % s_.products.size()];
          const int64_t n = 1 + static_cast<int64_t>(rng_() % 3);
          if (pr.coins * n > p.balance) return send(id, k);
          p.journal.push_back({hex(rng_, 16), pr.id, n, pr.coins * n});
          p.balance -= pr.coins * n;  // held back at once
        }
        k.order = p.journal.front();
        body = api(p, "cmd=addEnt&prodId=" + std::to_string(k.order.product) +
                          "&amount=" + std::to_string(k.order.count) +
                          "&coins=" + std::to_string(p.balance) + "&rid=" + k.order.rid);
        k.reportedBalance = p.balance;
        break;
      }
      case kWorld:
        if (scripted) {
          // Paid from the balance, which is reported first.
          if (p.balance < 500) return send(id, k);
          p.balance -= 500;
          ++p.worldsBought;
          p.reportOwed = p.worldOwed = true;
          return send(id, k);
        }
        body = api(p, "cmd=boughtworld&world=world" + std::to_string(p.worldsBought));
        break;
      case kGetUser:
        body = api(p, "cmd=getuser");
        break;
      case kRegister:
        body = api(p,
                   "cmd=register&first=Sam&last=Player&email=sam%40example.org&phone=555"
                   "&birth=4%2F12%2F1990&country=Norway");
        break;
      case kUpload:
        path = "/frothify/process.php";
        body = s_.photoBody;
        break;
      case kPage:
      case kPhoto:
        if (p.photos.empty()) return send(id, k);
        method = "GET";
        path = "/frothified/" + p.photos.back() + (cmd == kPage ? "/" : "/photo");
        break;
      default:
        break;
    }
    k.cmd = cmd;
    k.out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (method == "POST") {
      k.out += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
    }
    k.out += "\r\n" + body;
    k.in.clear();
    k.sent = 0;
    k.sentAt = Clock::now();
    ++k.generation;
    timers_.push({k.sentAt + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(s_.o->timeout)),
                  id, k.generation, true});
    k.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(k.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(k.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(p.address);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(k.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(k.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (connect(k.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
      return failed(id, k, std::string("connect: ") + std::strerror(errno));
    }
    epoll_event e{};
    e.events = EPOLLOUT | EPOLLIN;
    e.data.u64 = id;
    epoll_ctl(ep_, EPOLL_CTL_ADD, k.fd, &e);
  }

  void closeConnection(Session& k) {
    if (k.fd >= 0) epoll_ctl(ep_, EPOLL_CTL_DEL, k.fd, nullptr), close(k.fd);
    k.fd = -1;
  }

  void ready(uint64_t id, Session& k, uint32_t events) {
    if ((events & EPOLLOUT) && k.sent < k.out.size()) {
      const ssize_t n = ::send(k.fd, k.out.data() + k.sent, k.out.size() - k.sent, MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN)
        return failed(id, k, "send: " + std::string(std::strerror(errno)));
      if (n > 0) k.sent += static_cast<size_t>(n);
      if (k.sent == k.out.size()) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = id;
        epoll_ctl(ep_, EPOLL_CTL_MOD, k.fd, &e);
      }
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    char buf[65536];
    bool closed = false;
    for (;;) {
      const ssize_t n = recv(k.fd, buf, sizeof buf, 0);
      if (n > 0) {
        k.in.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) closed = true;
      if (n < 0 && errno != EAGAIN && errno != EINTR) closed = true;
      break;
    }
    const Reply r = parseReply(k.in, closed);
    if (r.length == 0) {
      if (closed) failed(id, k, k.in.empty() ? "closed before a reply" : "reply cut off");
      return;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - k.sentAt).count();
    closeConnection(k);
    answered(id, k, r, ms);
  }

  void note(const std::string& what) { ++stats.kinds[what]; }

  void answered(uint64_t id, Session& k, const Reply& r, double ms) {
    Player& p = *k.player;
    const Cmd c = k.cmd;
    const std::string body(r.body);
    bool ok = false, refused = false;
    if (c == kUpload) {
      ok = r.status == 200 && body.rfind("success::", 0) == 0;
      refused = body.rfind("error::Too many uploads", 0) == 0;
      if (ok) p.photos.push_back(body.substr(9));
    } else if (c == kPage || c == kPhoto) {
      ok = r.status == 200;
    } else if (r.status == 200) {
      auto j = nlohmann::json::parse(body, nullptr, false);
      ok = j.is_object() && j.value("status", false);
      if (ok) {
        if (p.pid.empty()) p.pid = j.value("pid", "");
        p.registered = j.value("registered", false);
        if (c == kRegister) p.registered = true;
        if (c == kCoins) {
          p.raised += static_cast<double>(std::max<int64_t>(0, k.reportedBalance - p.ackedCoins));
          p.ackedCoins = k.reportedBalance, p.coinsKnown = true;
          p.reportOwed = p.balance != k.reportedBalance;
        }
        if (c == kVideo) {
          p.balance += payable(p, 5);
          p.reportOwed = true;
        }
        if (c == kWorld) p.worldOwed = false;
        if (c == kAddEnt) {
          p.raised += static_cast<double>(
              std::max<int64_t>(0, k.reportedBalance + k.order.cost - p.ackedCoins));
          p.ackedEntries[k.order.product] += k.order.count;
          p.ackedCoins = k.reportedBalance, p.coinsKnown = true;
          p.journal.erase(p.journal.begin());
        }
      } else if (j.is_object()) {
        const std::string error = j.value("error", "");
        refused = error.rfind("Too many requests", 0) == 0 ||
                  error.rfind("The server cannot accept this balance", 0) == 0;
        if (!j.value("retry", false)) {
          // A refusal the server made: it changed nothing, and the game drops the request.
          if (c == kAddEnt && !p.journal.empty()) {
            p.balance += p.journal.front().cost;
            p.journal.erase(p.journal.begin());
          }
          if (c == kCoins) p.reportOwed = false;
          if (c == kWorld) p.worldOwed = false;
        }
        note(std::string(kCmdNames[c]) + ": " + error.substr(0, 90));
      }
    } else {
      refused = r.status == 503;
      note(std::string(kCmdNames[c]) + ": HTTP " + std::to_string(r.status));
    }
    if (ok && k.sentAt >= s_.windowStart && k.sentAt < s_.windowEnd)
      stats.ms[c].push_back(ms);
    else if (ok)
      ;
    else if (refused)
      ++stats.refused[c];
    else {
      ++stats.errors[c];
      if (c == kUpload || c == kPage || c == kPhoto)
        note(std::string(kCmdNames[c]) + ": " + body.substr(0, 90));
    }
    schedule(id, k);
  }

  void failed(uint64_t id, Session& k, const std::string& what) {
    closeConnection(k);
    ++stats.errors[k.cmd];
    note(std::string(kCmdNames[k.cmd]) + ": " + what);
    unsettled(k);
    schedule(id, k);
  }

  void timedOut(uint64_t id, Session& k) {
    closeConnection(k);
    ++stats.timeouts[k.cmd];
    unsettled(k);
    schedule(id, k);
  }

  // No answer: a report stays owed and a purchase stays in the journal, as in the game.
  void unsettled(Session& k) {
    k.player->timedOut = true;
    if (k.cmd == kCoins) k.player->reportOwed = true;
    // A lost ping that made a player leaves the install without an id: it asks again for one.
  }

  // `pay`, or nothing where an honest game could not have earned it yet.
  static int64_t payable(const Player& p, int64_t pay) {
    const double allowed = kPerSecond * static_cast<double>(unixNow() - p.created) + kHeadroom -
                           100 - p.raised -
                           static_cast<double>(std::max<int64_t>(0, p.balance - p.ackedCoins));
    return static_cast<double>(pay) <= allowed ? pay : 0;
  }

 public:
  // After the run's time and its drain: sessions still waiting are ended, their requests left
  // unanswered (owed, as after a kill).
  int abandon() {
    int n = 0;
    for (auto& [id, k] : sessions_) {
      if (k.fd >= 0) ++n, unsettled(k);
      closeConnection(k);
      s_.players.give(k.player);
      --s_.active;
    }
    sessions_.clear();
    return n;
  }
  int abandoned = 0;

 private:
  void schedule(uint64_t id, Session& k) {
    ++k.generation;
    const double think = std::exponential_distribution<double>(1 / s_.o->think)(rng_);
    timers_.push({Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(think)),
                  id, k.generation, false});
  }

  void finish(uint64_t id, Session& k) {
    s_.players.give(k.player);
    sessions_.erase(id);
    --s_.active;
  }

  Shared& s_;
  std::mt19937_64 rng_;
  int index_;
  int ep_ = -1;
  uint64_t counter_ = 0;
  std::map<uint64_t, Session> sessions_;
  std::priority_queue<Timer> timers_;
};

double percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return v[i];
}

// A blocking request for setting up and settling: the body of the reply, empty when none came.
std::string blocking(int port, uint32_t from, const std::string& path, const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(from);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string req = "POST " + path +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
      char buf[65536];
      ssize_t n;
      while ((n = recv(fd, buf, sizeof buf, 0)) > 0) in.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  const Reply r = parseReply(in, true);
  return r.length ? std::string(r.body) : std::string();
}

// What the players' devices still owe (a purchase in the journal, a report), sent until the
// server answers, as the game does at its next start.
int settle(Shared& s) {
  int unanswered = 0;
  for (auto& pp : s.players.all) {
    Player& p = *pp;
    if (p.pid.empty()) continue;
    for (int attempt = 0; attempt < 5 && (!p.journal.empty() || p.reportOwed); ++attempt) {
      std::string body = "k=" + kKey + "&plat=2&did=android+9&pid=" + p.pid;
      const bool buying = !p.journal.empty();
      if (buying) {
        const auto& o = p.journal.front();
        body += "&cmd=addEnt&prodId=" + std::to_string(o.product) +
                "&amount=" + std::to_string(o.count) + "&coins=" + std::to_string(p.balance) +
                "&rid=" + o.rid;
      } else {
        body += "&cmd=coins&amount=" + std::to_string(p.balance);
      }
      auto j = nlohmann::json::parse(blocking(s.ports[0], p.address, "/pailpop-api/", body),
                                     nullptr, false);
      if (!j.is_object() || j.value("retry", false)) continue;
      const bool ok = j.value("status", false);
      if (buying) {
        if (ok) p.ackedEntries[p.journal.front().product] += p.journal.front().count;
        if (ok) p.ackedCoins = p.balance, p.coinsKnown = true;
        if (!ok) p.balance += p.journal.front().cost;
        p.journal.erase(p.journal.begin());
      } else {
        if (ok) p.ackedCoins = p.balance, p.coinsKnown = true;
        p.reportOwed = false;
      }
    }
    if (!p.journal.empty() || p.reportOwed) ++unanswered;
  }
  return unanswered;
}

// Every acknowledged balance and entry against the database; the number of players that differ.
// Entries are checked for every player (a purchase counts once under its id, in any order). The
// balance is checked for the players none of whose requests went unanswered: a report the game
// gave up on may still be carried out after a later one, as it may be in the field.
int verify(Shared& s, std::string& first, int& balancesChecked) {
  PGconn* c = PQconnectdb(s.o->url.c_str());
  std::map<std::string, int64_t> coins;
  std::map<std::pair<std::string, int64_t>, int64_t> entries;
  PGresult* r = PQexec(c, "SELECT pid, coins FROM players");
  for (int i = 0; i < PQntuples(r); ++i)
    coins[PQgetvalue(r, i, 0)] = std::atoll(PQgetvalue(r, i, 1));
  PQclear(r);
  r = PQexec(c, "SELECT pid, product_id, count FROM entries");
  for (int i = 0; i < PQntuples(r); ++i)
    entries[{PQgetvalue(r, i, 0), std::atoll(PQgetvalue(r, i, 1))}] =
        std::atoll(PQgetvalue(r, i, 2));
  PQclear(r);
  // What the run left in the database, for the sizes on the capacity page.
  r = PQexec(c,
             "SELECT (SELECT count(*) FROM photos), (SELECT coalesce(avg(size), 0)::bigint FROM "
             "photos), pg_database_size(current_database()), pg_total_relation_size('photos'), "
             "(SELECT count(*) FROM entry_log)");
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    std::printf(
        "database: %s photos of %s bytes on average; %s bytes in all, %s of them photos; "
        "%s purchases logged\n",
        PQgetvalue(r, 0, 0), PQgetvalue(r, 0, 1), PQgetvalue(r, 0, 2), PQgetvalue(r, 0, 3),
        PQgetvalue(r, 0, 4));
  }
  PQclear(r);
  PQfinish(c);
  int wrong = 0;
  for (auto& pp : s.players.all) {
    const Player& p = *pp;
    if (p.pid.empty()) continue;
    const bool checkCoins = p.coinsKnown && !p.timedOut;
    balancesChecked += checkCoins;
    bool bad = checkCoins && coins[p.pid] != p.ackedCoins;
    for (auto& [product, n] : p.ackedEntries) bad = bad || entries[{p.pid, product}] != n;
    if (bad && wrong++ == 0) {
      first = "player " + p.pid + ": acknowledged coins " + std::to_string(p.ackedCoins) +
              ", recorded " + std::to_string(coins[p.pid]);
    }
  }
  return wrong;
}

// Players from before the run, so that most sessions are by players the server knows and the
// tables have a size: `n` players created a month ago, the sign-up share of them registered,
// each with the opening balance recorded.
bool populate(Shared& s, int n) {
  PGconn* c = PQconnectdb(s.o->url.c_str());
  const int64_t created = unixNow() - 30 * 86400;
  const std::string at = std::to_string(created);
  const std::string registered =
      "(i % 1000) < " + std::to_string(static_cast<int>(s.o->mix.signUpShare * 1000));
  const std::string sql =
      "INSERT INTO players (pid, created, last_seen, platform, device, coins, registered, "
      "first_name, last_name, email, phone, birth, country, registered_at) SELECT md5('pop' || "
      "i), " +
      at + ", " + at + ", 2, 'android 9', 10000, " + registered + ", " + "CASE WHEN " + registered +
      " THEN 'Sam' END, CASE WHEN " + registered + " THEN 'Player' END, CASE WHEN " + registered +
      " THEN 'sam' || i || '@example.org' END, " + "CASE WHEN " + registered +
      " THEN '555' END, CASE WHEN " + registered + " THEN '4/12/1990' END, CASE WHEN " +
      registered + " THEN 'Norway' END, CASE WHEN " + registered + " THEN " + at +
      " END FROM generate_series(1, " + std::to_string(n) + ") i; ANALYZE players";
  PGresult* r = PQexec(c, sql.c_str());
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) std::fprintf(stderr, "population: %s", PQresultErrorMessage(r));
  PQclear(r);
  r = PQexec(c, ("SELECT pid, registered FROM players WHERE created = " + at).c_str());
  std::lock_guard lock(s.players.mutex);
  for (int i = 0; i < PQntuples(r); ++i) {
    Player* p = s.players.make();
    p->pid = PQgetvalue(r, i, 0);
    p->registered = PQgetvalue(r, i, 1)[0] == 't';
    p->created = created;
    p->ackedCoins = 10000, p->coinsKnown = true, p->reportOwed = false;
    s.players.idle.push_back(p);
  }
  PQclear(r);
  PQfinish(c);
  return ok;
}

void usage(const char* argv0) {
  std::fprintf(
      stderr,
      "usage: %s POSTGRES_URL CLUSTER_DIR [--processes N (1)] [--rate SESSIONS_PER_S (20)]\n"
      "  [--seconds S (30)] [--think S (1)] [--timeout S (10)] [--threads N (64)]\n"
      "  [--population N (100000)]\n"
      "  [--photo-retention-days N (0)] [--photo-store-mib N (2048)]\n"
      "  mix, per player per day: [--sessions 3] [--rounds 18] [--videos 6]\n"
      "  [--store-opens 1.5] [--purchases 0.6] [--worlds 0.05] [--sign-up-share 0.3]\n"
      "  [--profile-opens 0.1] [--photos 0.2] [--views-per-photo 3] [--new-share 0.2]\n",
      argv0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage(argv[0]), 2;
  signal(SIGPIPE, SIG_IGN);
  Options o;
  o.url = argv[1];
  o.clusterDir = argv[2];
  std::map<std::string, double*> numbers = {{"--rate", &o.rate},
                                            {"--seconds", &o.seconds},
                                            {"--think", &o.think},
                                            {"--timeout", &o.timeout},
                                            {"--photo-retention-days", &o.photoRetentionDays},
                                            {"--sessions", &o.mix.sessions},
                                            {"--rounds", &o.mix.rounds},
                                            {"--videos", &o.mix.videos},
                                            {"--store-opens", &o.mix.storeOpens},
                                            {"--purchases", &o.mix.purchases},
                                            {"--worlds", &o.mix.worlds},
                                            {"--sign-up-share", &o.mix.signUpShare},
                                            {"--profile-opens", &o.mix.profileOpens},
                                            {"--photos", &o.mix.photos},
                                            {"--views-per-photo", &o.mix.viewsPerPhoto},
                                            {"--new-share", &o.mix.newShare}};
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--processes")
      o.processes = std::clamp(std::atoi(argv[i + 1]), 1, 4);
    else if (a == "--population")
      o.population = std::max(0, std::atoi(argv[i + 1]));
    else if (a == "--threads")
      o.threads = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--photo-store-mib")
      o.photoStoreMib = std::max(0, std::atoi(argv[i + 1]));
    else if (numbers.count(a))
      *numbers[a] = std::atof(argv[i + 1]);
    else
      return usage(argv[0]), 2;
  }
  if (o.mix.sessions <= 0 || o.rate <= 0) return usage(argv[0]), 2;

  pid_t postmaster = 0;
  {
    std::ifstream pm(std::filesystem::path(o.clusterDir) / "data" / "postmaster.pid");
    pm >> postmaster;
  }
  if (postmaster <= 0) std::fprintf(stderr, "warning: no postmaster.pid; no database CPU\n");
  const auto dir =
      std::filesystem::temp_directory_path() / ("pailpop-traffic-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "key") << kKey << "\n";
  const std::string keyFile = (dir / "key").string();

  // The demo prizes, so that there is something to buy.
  const std::string seed = std::string(PAILPOP_SERVER_BIN) + " admin --database '" + o.url +
                           "' seed-demo >/dev/null 2>&1";
  if (std::system(seed.c_str()) != 0) std::fprintf(stderr, "warning: seed-demo failed\n");

  // Servers on cores 0..7 (two each), the load on 8..11, the database (started by the script) on
  // the last ones.
  std::vector<Child> servers;
  for (int i = 0; i < o.processes; ++i) servers.push_back(server(o, keyFile, 2 * i));
  Shared s;
  s.o = &o;
  for (auto& c : servers) {
    if (c.port <= 0) {
      std::fprintf(stderr, "a server did not start\n");
      for (auto& k : servers) kill(k.pid, SIGKILL), waitpid(k.pid, nullptr, 0);
      return 1;
    }
    s.ports.push_back(c.port);
  }
  {
    const uint32_t setup = (127u << 24) | 1;
    auto j = nlohmann::json::parse(
        blocking(s.ports[0], setup, "/pailpop-api/", "k=" + kKey + "&plat=2&did=x&pid="), nullptr,
        false);
    const std::string pid = j.is_object() ? j.value("pid", "") : "";
    const std::string reply = blocking(s.ports[0], setup, "/pailpop-api/",
                                       "k=" + kKey + "&plat=2&did=x&cmd=getProd&pid=" + pid);
    const size_t list = reply.find("\"products\":");
    if (list != std::string::npos) {
      auto products = nlohmann::json::parse(reply.substr(list + 11, reply.rfind('}') - list - 11),
                                            nullptr, false);
      for (auto& p : products) s.products.push_back({p.value("id", 0LL), p.value("coins", 0LL)});
    }
  }
  if (o.population > 0 && !populate(s, o.population))
    std::fprintf(stderr, "warning: no population\n");
  // A framed photo as a phone sends it: 1280 x 720 JPEG.
  const std::string photo = services::test::jpegOf(1280, 720);
  s.photoBody = "image_file=" + services::test::base64(photo);

  const int ncpu = static_cast<int>(std::thread::hardware_concurrency());
  const int firstLoadCore = std::min(8, ncpu - 1), loadCores = std::max(1, std::min(4, ncpu - 11));
  o.loadThreads = std::max(1, std::min(o.loadThreads, loadCores));
  std::printf(
      "%d server process(es), %d workers each; %.1f sessions/s for %.0f s, think %.1f s, "
      "time-out %.0f s; %zu products; photo %zu bytes\n",
      o.processes, o.threads, o.rate, o.seconds, o.think, o.timeout, s.products.size(),
      photo.size());

  std::vector<std::unique_ptr<LoadThread>> loads;
  std::vector<std::thread> threads;
  auto serverCpuNow = [&] {
    double sum = 0;
    for (auto& c : servers) sum += cpuMicros(c.pid);
    return sum;
  };
  // Measured: the requests sent from the warm-up's end (sessions of every age in flight) to the
  // last arrival; the time-outs, refusals and errors of the whole run.
  const auto start = Clock::now();
  const double warm = std::min(o.seconds / 3, 6 * o.think + 2);
  s.windowStart =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warm));
  s.windowEnd =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  for (int t = 0; t < o.loadThreads; ++t) {
    loads.push_back(std::make_unique<LoadThread>(s, t));
    threads.emplace_back([&, t] { loads[t]->run(firstLoadCore, loadCores); });
  }
  std::this_thread::sleep_until(s.windowStart);
  const double loadCpu0 = cpuMicros(getpid());
  const double serverCpu0 = serverCpuNow();
  const double dbCpu0 = postmaster > 0 ? databaseCpuMicros(postmaster) : 0;
  std::this_thread::sleep_until(s.windowEnd);
  const double serverCpu = serverCpuNow() - serverCpu0;
  const double loadCpu = cpuMicros(getpid()) - loadCpu0;
  const double dbCpu = postmaster > 0 ? databaseCpuMicros(postmaster) - dbCpu0 : 0;
  s.arriving = false;
  for (auto& t : threads) t.join();
  const double elapsed = o.seconds - warm;

  Stats all;
  for (auto& l : loads) all.add(l->stats);
  int64_t answered = 0, refusals = 0, errors = 0, timeouts = 0;
  std::printf(
      "\nlatency of the requests sent in the last %.0f s of arrivals; refusals, errors and "
      "time-outs of the whole run\n"
      "\n| command | answered | per s | p50 ms | p90 ms | p99 ms | max ms | refused | "
      "errors | time-outs |\n|---|---|---|---|---|---|---|---|---|---|\n",
      elapsed);
  double worstP99 = 0;
  for (int c = 0; c < kCmds; ++c) {
    auto& v = all.ms[c];
    const int64_t n = static_cast<int64_t>(v.size());
    if (n + all.refused[c] + all.errors[c] + all.timeouts[c] == 0) continue;
    answered += n, refusals += all.refused[c], errors += all.errors[c], timeouts += all.timeouts[c];
    const double p99 = percentile(v, 0.99);
    worstP99 = std::max(worstP99, p99);
    std::printf("| %s | %lld | %.1f | %.1f | %.1f | %.1f | %.1f | %lld | %lld | %lld |\n",
                kCmdNames[c], static_cast<long long>(n), static_cast<double>(n) / elapsed,
                percentile(v, 0.5), percentile(v, 0.9), p99, percentile(v, 1.0),
                static_cast<long long>(all.refused[c]), static_cast<long long>(all.errors[c]),
                static_cast<long long>(all.timeouts[c]));
  }
  std::vector<double> every;
  for (auto& v : all.ms) every.insert(every.end(), v.begin(), v.end());
  const double p99All = percentile(every, 0.99);
  const double perReq = answered > 0 ? 1.0 / static_cast<double>(answered) : 0;
  std::printf("| all | %lld | %.1f | %.1f | %.1f | %.1f | %.1f | %lld | %lld | %lld |\n\n",
              static_cast<long long>(answered), static_cast<double>(answered) / elapsed,
              percentile(every, 0.5), percentile(every, 0.9), p99All, percentile(every, 1.0),
              static_cast<long long>(refusals), static_cast<long long>(errors),
              static_cast<long long>(timeouts));
  std::printf(
      "sessions %lld in %.1f s (%.1f/s), players %zu; server CPU %.0f us/request (%.0f%% of a "
      "core per process); database CPU %.0f us/request (%.0f%% of a core)\n",
      static_cast<long long>(s.sessions.load()), o.seconds,
      static_cast<double>(s.sessions.load()) / o.seconds, s.players.all.size(), serverCpu * perReq,
      serverCpu / elapsed / 1e4 / o.processes, dbCpu * perReq, dbCpu / elapsed / 1e4);
  std::printf("the load itself: %.0f%% of its %d cores\n", loadCpu / elapsed / 1e4 / loadCores,
              loadCores);
  for (auto& [k, v] : all.kinds) std::printf("  %lld x %s\n", static_cast<long long>(v), k.c_str());

  const int unanswered = settle(s);
  std::string first;
  int balancesChecked = 0, abandoned = 0;
  for (auto& l : loads) abandoned += l->abandoned;
  const int wrong = verify(s, first, balancesChecked);
  std::printf(
      "requests left unanswered at the end: %d; after settling, %d players still owe something; "
      "players whose acknowledged entries or balance (%d checked) the database lacks: %d%s%s\n",
      abandoned, unanswered, balancesChecked, wrong, wrong ? ", first: " : "", first.c_str());
  {
    // The machine is shared: its load tells how far the figures can be trusted.
    std::ifstream load("/proc/loadavg");
    std::string one, five;
    load >> one >> five;
    std::printf("machine load average %s (1 min), %s (5 min) on %d cores\n", one.c_str(),
                five.c_str(), ncpu);
  }
  const double requestsPerSession =
      s.sessions > 0
          ? static_cast<double>(answered) / (static_cast<double>(s.sessions) * elapsed / o.seconds)
          : 0;
  // The day's busiest hour carries `peak` times the average hour's sessions.
  const double peak = 2;
  std::printf(
      "requests per session %.1f; %.1f sessions/s in the peak hour (%.0fx the day's average) at "
      "%.1f sessions a player a day: %.0f daily players\n",
      requestsPerSession, o.rate, peak, o.mix.sessions, o.rate * 86400 / peak / o.mix.sessions);
  if (s.skipped > 0)
    std::printf("arrivals the load could not start (its own limit of %d sessions at once): %lld\n",
                kMaxSessions, static_cast<long long>(s.skipped.load()));
  std::printf(
      "RESULT processes=%d rate=%.1f p99_ms=%.1f worst_command_p99_ms=%.1f errors=%lld "
      "refused=%lld timeouts=%lld lost=%d\n",
      o.processes, o.rate, p99All, worstP99, static_cast<long long>(errors),
      static_cast<long long>(refusals), static_cast<long long>(timeouts), wrong);
  for (auto& c : servers) kill(c.pid, SIGKILL), waitpid(c.pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return wrong > 0 || errors > 0 ? 1 : 0;
}
