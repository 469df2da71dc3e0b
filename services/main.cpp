// pailpop-server: the game server, photo server and web pages in one program, and its admin
// command line. See services/README.md.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "services/AccessLog.h"
#include "services/Admin.h"
#include "services/Backup.h"
#include "services/GuardedServer.h"
#include "services/Health.h"
#include "services/Metrics.h"
#include "services/Migrate.h"
#include "services/PostgresStore.h"
#include "services/Service.h"
#include "services/SqliteStore.h"

namespace {

// Turns a command line into either a running server or one admin command, and its outcome into an
// exit code: 2 for a usage mistake, 1 when something such as a file, the store or a port fails.
// Both modes collect their options in a map, check them with the same store helpers and open the
// store through one function, where an empty database URL stands for SQLite. Serving checks nearly
// all options first, then blocks the stop signals, opens the store, binds, mounts the handlers and
// listens. One thread waits for the signal and shares a stop flag with the handlers; shutdown then
// runs in a fixed order, with the store closed after the last request.
const char* const kUsage = R"(usage:
  pailpop-server serve --listen HOST:PORT STORE --api-key-file FILE
                       [--public-url URL] [--threads N] [--sync normal|full]
                       [--max-photo-bytes N] [--max-photo-side N]
                       [--photo-store-mib N] [--photo-retention-days N]
                       [--api-rate R] [--api-burst N] [--upload-rate R] [--upload-burst N]
                       [--trust-forwarded-for yes|no] [--max-connections-per-address N]
                       [--metrics-listen HOST:PORT] [--log-format text|json]
                       [--drain-seconds N]
  pailpop-server admin STORE COMMAND ...   (pailpop-server admin --help for the commands)
  pailpop-server admin --data DIR backup --to FILE
  pailpop-server admin --data DIR restore --from FILE [--replace yes]
  pailpop-server admin migrate-sqlite --from DIR (--database URL | --database-url-file FILE)
STORE is one of
  --data DIR                 the embedded SQLite store in DIR
  --database-url-file FILE   a PostgreSQL database; FILE holds its postgresql:// URL
  --database URL             the same, for a URL without a password
)";

// The options that name a store; admin commands follow the store.
bool isStoreOption(const std::string& a) {
  return a == "--data" || a == "--database" || a == "--database-url-file";
}

// The one place that names the database file, so that serving, administration, backup, restore and
// migration agree on it for the same directory.
std::filesystem::path databaseFile(const std::string& dir) {
  return std::filesystem::path(dir) / "pailpop.sqlite3";
}

// Missing parent directories are created too, and a directory that already exists is no error. The
// error_code overload reports a failure here instead of throwing.
bool prepareDataDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

// "--name value" pairs; false for anything else.
bool parseOptions(int argc, char** argv, int from, std::map<std::string, std::string>& opts,
                  std::vector<std::string>* rest) {
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    // Tested before each argument, so the command starts right after the value of the first store
    // option: "--data d products --x 1" leaves --data in `opts` and "products", "--x", "1" in
    // `rest`. When nothing follows the store, the loop ends with `rest` empty and still succeeds;
    // the caller has to cope with that.
    if (rest &&
        std::any_of(opts.begin(), opts.end(), [](auto& o) { return isStoreOption(o.first); })) {
      // Admin: everything after the store belongs to the command.
      rest->assign(argv + i, argv + argc);
      return true;
    }
    // An option at the very end without a value is refused here as well, since every option takes
    // one.
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::fprintf(stderr, "unexpected argument: %s\n", a.c_str());
      return false;
    }
    // The value is taken as it is, even when it starts with "--", and a repeated option keeps its
    // last value.
    opts[a] = argv[++i];
  }
  return true;
}

std::optional<std::string> readKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reads the whole file, so a key may contain line breaks inside; only white space at the end is
  // dropped, which lets a file end in a newline. The 256-byte limit applies to what is left, and a
  // file of nothing but white space counts as having no key.
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
  if (key.empty() || key.size() > 256) return std::nullopt;
  return key;
}

// The PostgreSQL URL that --database or --database-url-file gives; a password may only come
// from a file, so that it never shows in the process list or a shell's history.
std::optional<std::string> databaseUrl(std::map<std::string, std::string>& opts) {
  // The file wins if both options are present, so callers make sure beforehand that only one is.
  // Messages print the file's name but not the URL, which may hold a password.
  std::string url;
  if (opts.count("--database-url-file")) {
    std::ifstream in(opts["--database-url-file"], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", opts["--database-url-file"].c_str());
      return std::nullopt;
    }
    // Only the first line counts; later lines of the file are ignored.
    std::getline(in, url);
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.pop_back();
  } else {
    url = opts["--database"];
    // A URL that redaction would change carries something to hide, so comparing the two finds a
    // password without parsing the URL a second time.
    if (services::redactDatabaseUrl(url) != url) {
      std::fprintf(stderr, "--database must not carry a password; use --database-url-file\n");
      return std::nullopt;
    }
  }
  if (url.rfind("postgresql://", 0) != 0 && url.rfind("postgres://", 0) != 0) {
    std::fprintf(stderr, "the database must be a postgresql:// URL\n");
    return std::nullopt;
  }
  return url;
}

// How many of the store options are given; exactly one must be.
int storeOptions(const std::map<std::string, std::string>& opts) {
  // Each option adds 0 or 1 however often it was typed, because the map holds a name once.
  return static_cast<int>(opts.count("--data") + opts.count("--database") +
                          opts.count("--database-url-file"));
}

// The store the options name (checked by storeOptions and databaseUrl first), and how to name it
// in messages; nothing on failure.
std::unique_ptr<services::Store> openStore(std::map<std::string, std::string>& opts,
                                           const std::optional<std::string>& url,
                                           services::SyncMode sync, size_t poolSize,
                                           std::string& where) {
  // `sync` matters only to SQLite and `poolSize` only to PostgreSQL. `where` is set before the
  // store is opened and uses the redacted URL, so it can be printed.
  if (!url) {
    // SQLite creates a missing file but not a missing directory, so the directory has to come
    // first.
    if (!prepareDataDir(opts["--data"])) return nullptr;
    where = "data " + opts["--data"];
    return services::SqliteStore::open(databaseFile(opts["--data"]), sync);
  }
  where = "database " + services::redactDatabaseUrl(*url);
  return services::PostgresStore::open(*url, poolSize);
}

// Checks the store options: 0 and the database URL (if any), or the exit code of a usage error.
int checkStoreOptions(std::map<std::string, std::string>& opts, std::optional<std::string>& url) {
  if (storeOptions(opts) != 1) {
    std::fprintf(stderr, "name one store: --data, --database or --database-url-file\n%s", kUsage);
    return 2;
  }
  // Leaves `url` empty, which is how openStore knows to take the SQLite branch.
  if (opts.count("--data")) return 0;
  url = databaseUrl(opts);
  return url ? 0 : 2;
}

// "HOST:PORT" with a port from 0 to 65535; false for anything else.
bool hostPort(const std::string& s, std::string& host, int& port) {
  // Splits at the last colon so that an IPv6 host may contain colons: "::1:8080" gives host "::1"
  // and port 8080. ":8080" is refused because the host would be empty.
  const size_t colon = s.rfind(':');
  port = -1;
  if (colon == std::string::npos || colon == 0) return false;
  auto [p, ec] = std::from_chars(s.data() + colon + 1, s.data() + s.size(), port);
  // from_chars accepts a minus sign and stops at the first character that is no digit, hence the
  // range test and the test that it reached the end: "80x", "-1" and "65536" all fail. `port` may
  // already have changed on failure; `host` has not.
  if (ec != std::errc() || p != s.data() + s.size() || port < 0 || port > 65535) return false;
  host = s.substr(0, colon);
  return true;
}

bool safeUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  // Unsigned, so that bytes from 0x80 up compare as large values and are refused as non-ASCII; as
  // signed chars they would be negative. The quotes and angle brackets refused here are those that
  // could end an HTML attribute or open a tag.
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\'' || c == '\\') {
      return false;
    }
  }
  return true;
}

int serve(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  // Passing no `rest` makes any bare word an error: serving takes options only.
  if (!parseOptions(argc, argv, 2, opts, nullptr)) return 2;
  // parseOptions accepts any name that starts with "--", so misspelt options are caught here
  // instead of being silently ignored.
  for (const auto& [k, v] : opts) {
    static const char* known[] = {"--listen",
                                  "--data",
                                  "--database",
                                  "--database-url-file",
                                  "--api-key-file",
                                  "--public-url",
                                  "--threads",
                                  "--sync",
                                  "--max-photo-bytes",
                                  "--max-photo-side",
                                  "--photo-store-mib",
                                  "--photo-retention-days",
                                  "--api-rate",
                                  "--api-burst",
                                  "--upload-rate",
                                  "--upload-burst",
                                  "--trust-forwarded-for",
                                  "--max-connections-per-address",
                                  "--metrics-listen",
                                  "--log-format",
                                  "--drain-seconds"};
    if (std::find_if(std::begin(known), std::end(known), [&](const char* n) { return k == n; }) ==
        std::end(known)) {
      std::fprintf(stderr, "unknown option %s\n%s", k.c_str(), kUsage);
      return 2;
    }
  }
  if (!opts.count("--listen") || !opts.count("--api-key-file")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::optional<std::string> url;
  if (int bad = checkStoreOptions(opts, url)) return bad;
  const std::string listen = opts["--listen"];
  std::string host;
  int port = -1;
  if (!hostPort(listen, host, port)) {
    std::fprintf(stderr, "--listen takes HOST:PORT\n");
    return 2;
  }
  std::string metricsHost;
  // Stays -1 when no metrics address is given, and that is the later test for starting the metrics
  // server. Port 0 therefore still counts as given and picks a free port.
  int metricsPort = -1;
  if (opts.count("--metrics-listen") &&
      !hostPort(opts["--metrics-listen"], metricsHost, metricsPort)) {
    std::fprintf(stderr, "--metrics-listen takes HOST:PORT\n");
    return 2;
  }
  const std::string logFormat = opts.count("--log-format") ? opts["--log-format"] : "text";
  if (logFormat != "text" && logFormat != "json") {
    std::fprintf(stderr, "--log-format takes text or json\n");
    return 2;
  }

  // A key that cannot be read ends with 1 rather than 2: the command line was well formed, but the
  // file did not deliver.
  auto key = readKey(opts["--api-key-file"]);
  if (!key) {
    std::fprintf(stderr, "cannot read an API key from %s\n", opts["--api-key-file"].c_str());
    return 1;
  }
  services::SyncMode sync = services::SyncMode::normal;
  if (opts.count("--sync")) {
    if (opts["--sync"] == "full")
      sync = services::SyncMode::full;
    else if (opts["--sync"] != "normal") {
      std::fprintf(stderr, "--sync takes normal or full\n");
      return 2;
    }
  }
  // 0 means the option was not given; an explicit 0 is refused below, so the two cannot be
  // confused.
  int threads = 0;
  if (opts.count("--threads")) {
    auto& t = opts["--threads"];
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), threads);
    if (ec != std::errc() || p != t.data() + t.size() || threads < 1 || threads > 16384) {
      std::fprintf(stderr, "--threads takes a number from 1 to 16384\n");
      return 2;
    }
  }
  services::ServiceConfig config;
  config.apiKey = *key;
  if (opts.count("--max-photo-bytes")) {
    auto& t = opts["--max-photo-bytes"];
    size_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || p != t.data() + t.size() || n < 1024 || n > (size_t{256} << 20)) {
      std::fprintf(stderr, "--max-photo-bytes takes a number from 1024 to 268435456\n");
      return 2;
    }
    config.maxPhotoBytes = n;
  }
  if (opts.count("--max-photo-side")) {
    auto& t = opts["--max-photo-side"];
    int n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || p != t.data() + t.size() || n < 16 || n > 16384) {
      std::fprintf(stderr, "--max-photo-side takes a number from 16 to 16384\n");
      return 2;
    }
    config.maxPhotoSide = n;
  }
  // Optional numbers within [min, max]; false (and a message) for anything else.
  auto number = [&](const char* name, double min, double max, auto& into) {
    // An absent option leaves `into` as it was, so the defaults set before the call survive.
    if (!opts.count(name)) return true;
    const std::string& t = opts[name];
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Written as a negated "within range" because from_chars also parses "nan", for which every
    // comparison is false; testing v < min || v > max would let it through.
    if (ec != std::errc() || p != t.data() + t.size() || !(v >= min && v <= max)) {
      std::fprintf(stderr, "%s takes a number from %g to %g\n", name, min, max);
      return false;
    }
    // Integer targets drop the fraction: --drain-seconds 1.9 gives 1.
    into = static_cast<std::remove_reference_t<decltype(into)>>(v);
    return true;
  };
  // The configured default is converted to MiB so that it passes through the same option and the
  // same shift back. Age starts at 0, so photos are not removed for their age unless
  // --photo-retention-days asks for it.
  int64_t storeMib = config.photoRetention.maxTotalBytes >> 20, retentionDays = 0;
  services::ConnectionGuard guard;
  int drainSeconds = 20;
  // The chain stops at the first bad option, so one message is printed. Rates may be 0, but bursts
  // start at 1.
  if (!number("--photo-store-mib", 0, 1 << 24, storeMib) ||
      !number("--photo-retention-days", 0, 100000, retentionDays) ||
      !number("--api-rate", 0, 1e6, config.apiLimit.perSecond) ||
      !number("--api-burst", 1, 1e6, config.apiLimit.burst) ||
      !number("--upload-rate", 0, 1e6, config.uploadLimit.perSecond) ||
      !number("--upload-burst", 1, 1e6, config.uploadLimit.burst) ||
      !number("--max-connections-per-address", 0, 1e6, guard.perAddress) ||
      !number("--drain-seconds", 0, 3600, drainSeconds)) {
    return 2;
  }
  // Both products need 64 bits: the largest store, 2^24 MiB, is 2^44 bytes, and 100000 days are
  // 8,640,000,000 seconds.
  config.photoRetention = {storeMib << 20, retentionDays * 86400};
  // 0 keeps everything, so there is no limit to compare. Otherwise 1 MiB (1048576 bytes) with
  // --max-photo-bytes 2000000 is refused, as a single permitted photo could exceed the whole
  // store.
  if (storeMib > 0 &&
      static_cast<size_t>(config.photoRetention.maxTotalBytes) < config.maxPhotoBytes) {
    std::fprintf(stderr, "--photo-store-mib must hold at least one photo of --max-photo-bytes\n");
    return 2;
  }
  if (opts.count("--trust-forwarded-for")) {
    const std::string& t = opts["--trust-forwarded-for"];
    if (t != "yes" && t != "no") {
      std::fprintf(stderr, "--trust-forwarded-for takes yes or no\n");
      return 2;
    }
    config.trustForwardedFor = t == "yes";
  }
  // With --threads, one database connection per worker, so a request never waits for one;
  // without, a pool the size of the machine for up to 1024 workers.
  const size_t workers = threads > 0 ? static_cast<size_t>(threads)
                                     : std::max<size_t>(8, std::thread::hardware_concurrency());
  // Signals go to one waiting thread so that the server stops cleanly between requests. They
  // are blocked before the store starts its threads, which inherit the mask: a thread that did
  // not block them would take SIGTERM's default action and end the process on the spot.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then returns an error to the writer instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);

  std::string where;
  auto store = openStore(opts, url, sync, workers, where);
  if (!store) return 1;

  services::ConnectionLimits limits;
  if (threads > 0) limits.maxThreads = static_cast<size_t>(threads);
  services::GuardedServer server(limits, guard);
  const services::ListenSocket listening = services::applyConnectionLimits(server, limits);

  // Either way `bound` is the port really in use, or negative on failure. Binding comes before the
  // public URL is built because with port 0 the number is known only now.
  int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "cannot listen on %s\n", listen.c_str());
    return 1;
  }
  listening.widenBacklog();
  const std::string hostForUrl = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  config.publicBaseUrl = opts.count("--public-url")
                             ? opts["--public-url"]
                             : "http://" + hostForUrl + ":" + std::to_string(bound) + "/";
  // A wildcard address is fine to listen on but does not tell a player's device which machine to
  // contact.
  if (!opts.count("--public-url") && (host == "0.0.0.0" || host == "::")) {
    std::fprintf(stderr, "warning: without --public-url, product pictures point at %s\n",
                 config.publicBaseUrl.c_str());
  }
  // Checked after the default is filled in, so a URL built from the --listen host has to pass as
  // well.
  if (!safeUrl(config.publicBaseUrl)) {
    std::fprintf(stderr, "--public-url must be an http:// or https:// address\n");
    return 2;
  }
  // Request lines go out in batches; the server's own messages below stay direct and unbuffered,
  // so the log is flushed before each of them that follows requests.
  services::AccessLog accessLog;
  static services::Metrics metrics;
  metrics.watchLog(accessLog);
  const bool jsonLog = logFormat == "json";
  // Just one of the two callbacks writes a request to the log: this one in text mode, `observe` in
  // JSON mode. Metrics are recorded in both.
  if (!jsonLog) {
    config.log = [&accessLog](const std::string& line) { accessLog.write(line); };
  }
  config.observe = [jsonLog, &accessLog](const services::RequestRecord& r) {
    metrics.record(r);
    if (!jsonLog) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    accessLog.write(services::requestLogLine(r, ms));
  };
  // Shared by the service, the health handlers, the stopper thread and the code after listening;
  // atomic because they run on different threads.
  static std::atomic<bool> stopping{false};
  config.stopping = &stopping;
  services::Service service(*store, config);
  services::mountHealth(server, *store, stopping);
  service.mount(server);
  metrics.watchConnections(server);

  // Metrics and health on an address of their own, which the players' proxy does not forward.
  httplib::Server metricsServer;
  std::thread metricsThread;
  if (metricsPort >= 0) {
    services::mountHealth(metricsServer, *store, stopping);
    services::mountMetrics(metricsServer, metrics, *store);
    const int mbound =
        metricsPort == 0
            ? metricsServer.bind_to_any_port(metricsHost)
            : (metricsServer.bind_to_port(metricsHost, metricsPort) ? metricsPort : -1);
    if (mbound < 0) {
      std::fprintf(stderr, "cannot listen on %s\n", opts["--metrics-listen"].c_str());
      // Returning is possible here because neither thread has started yet; destroying a
      // std::thread that is still joinable would terminate the process. Keep later early returns
      // above the thread starts.
      return 1;
    }
    // A separate thread, since listen_after_bind blocks. The signal stops only the main server, so
    // metrics and health go on answering during the drain.
    metricsThread = std::thread([&] { metricsServer.listen_after_bind(); });
    std::fprintf(stderr, "pailpop-server metrics on http://%s:%d/metrics\n", metricsHost.c_str(),
                 mbound);
  }

  // SIGTERM or SIGINT: stop accepting (new connections are refused), answer what is in flight
  // with "Connection: close", and give up on it after the drain deadline.
  std::mutex drainMutex;
  std::condition_variable drained;
  // Guarded by drainMutex; set once the main server has finished, and it tells the stopper that
  // the deadline no longer matters.
  bool done = false;
  std::thread stopper([&] {
    int sig = 0;
    // Works because the signals are blocked in every thread, so they stay pending until this call
    // takes one.
    sigwait(&stopSignals, &sig);
    accessLog.flush();
    std::fprintf(stderr, "pailpop-server stopping: finishing the requests in flight\n");
    // Must be set before stop(): the main thread reads it as soon as listening ends, and would
    // take a requested stop for a failed socket if it were still false.
    stopping = true;
    server.stop();
    std::unique_lock lock(drainMutex);
    // Returns true at once if `done` is already set. With --drain-seconds 0 there is no waiting,
    // so unless everything has finished by now the process exits below.
    if (!drained.wait_for(lock, std::chrono::seconds(drainSeconds), [&] { return done; })) {
      accessLog.flush();
      std::fprintf(stderr,
                   "pailpop-server: requests still in flight after %d s; exiting without them\n",
                   drainSeconds);
      std::fflush(stderr);
      // Skips destructors on purpose: request threads may still be using the server, the service
      // and the store that live in serve's frame.
      std::_Exit(1);  // what was committed is in the store's journal
    }
  });

  std::fprintf(stderr, "pailpop-server listening on http://%s:%d/ (%s)\n", hostForUrl.c_str(),
               bound, where.c_str());
  std::fflush(stderr);
  // Blocks the main thread for the server's whole life.
  bool ok = server.listen_after_bind();
  // listen_after_bind returns once every connection's task has ended.
  if (!stopping) {
    // The listening socket failed: nothing waits for a signal any more.
    stopping = true;
    // Aimed at the stopper itself, whose sigwait takes it. It then goes through the ordinary stop,
    // and the join below does not wait for a signal that may not come.
    pthread_kill(stopper.native_handle(), SIGTERM);
  }
  {
    // The lock keeps `done` from changing between the stopper's test of it and its going to sleep,
    // which would lose the wake-up and let the deadline run out.
    std::lock_guard lock(drainMutex);
    done = true;
  }
  drained.notify_all();
  // The stopper uses locals of this function by reference, so it has to end before they do.
  stopper.join();
  // Stopped only after the drain, and before the store is closed, because its handlers query the
  // store too.
  if (metricsThread.joinable()) {
    metricsServer.stop();
    metricsThread.join();
  }
  // The cast gives null for PostgreSQL, which skips the step. By now no handler is running on
  // either server, so the checkpoint has no requests to compete with. A failure changes only the
  // exit code; the committed data is still in the WAL.
  if (auto* sqlite = dynamic_cast<services::SqliteStore*>(store.get());
      sqlite && !sqlite->checkpointTruncate()) {
    ok = false;
  }
  // Closed here rather than at the end of the scope, so that the last message is printed after the
  // store is really shut.
  store.reset();
  accessLog.flush();
  std::fprintf(stderr, "pailpop-server stopped\n");
  return ok ? 0 : 1;
}

// admin STORE backup --to FILE | restore --from FILE [--replace yes]
int backupCommand(std::map<std::string, std::string>& opts, const std::vector<std::string>& rest) {
  // The caller has checked that `rest` is not empty and starts with "backup" or "restore".
  if (!opts.count("--data")) {
    std::fprintf(stderr,
                 "%s is for the SQLite store; back a PostgreSQL database up with pg_dump "
                 "(services/README.md)\n",
                 rest[0].c_str());
    return 2;
  }
  std::map<std::string, std::string> args;
  for (size_t i = 1; i + 1 < rest.size(); i += 2) args[rest[i]] = rest[i + 1];
  const bool backup = rest[0] == "backup";
  // The number of distinct options expected: backup takes one, restore one or, with --replace,
  // two. "backup --to f --replace yes" has two where one is wanted and is refused.
  const size_t wanted = backup ? 1 : args.count("--replace") + 1;
  // The command plus name and value pairs is always an odd number of words, so an even size means
  // a value is missing: "restore --from f --replace" has four. The pairing loop above skips such a
  // leftover, which is why the size is tested separately.
  if (rest.size() % 2 != 1 || args.size() != wanted || !args.count(backup ? "--to" : "--from") ||
      (args.count("--replace") && args["--replace"] != "yes")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const auto file = databaseFile(opts["--data"]);
  // Works on the file by its path; no store is opened by this program's admin path for either
  // command.
  if (backup) return services::backupSqlite(file, args["--to"], std::cout, std::cerr);
  return services::restoreSqlite(args["--from"], file, args.count("--replace") > 0, std::cout,
                                 std::cerr);
}

int admin(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  std::vector<std::string> rest;
  // Answered before any option is parsed, so help needs no store.
  if (argc >= 3 && (std::strcmp(argv[2], "--help") == 0 || std::strcmp(argv[2], "help") == 0)) {
    std::fputs(services::kAdminUsage, stdout);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[2], "migrate-sqlite") == 0) {
    if (!parseOptions(argc, argv, 3, opts, nullptr) || !opts.count("--from") ||
        opts.count("--data") || opts.size() != 2) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    auto url = databaseUrl(opts);
    if (!url) return 2;
    return services::migrateSqliteToPostgres(databaseFile(opts["--from"]), *url, std::cout,
                                             std::cerr);
  }
  // Parsing stops at the first store option, so a size of 1 means nothing else came before the
  // command. Whether that one option does name a store is checked next.
  if (!parseOptions(argc, argv, 2, opts, &rest) || opts.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::optional<std::string> url;
  if (int bad = checkStoreOptions(opts, url)) return bad;
  // Has to come before openStore, so that a restore does not replace a file this process holds
  // open.
  if (!rest.empty() && (rest[0] == "backup" || rest[0] == "restore"))
    return backupCommand(opts, rest);
  std::string where;
  // Full sync makes each change survive a power loss once the command has reported it, whereas
  // serving defaults to normal. A single command gets by with a pool of 2.
  auto store = openStore(opts, url, services::SyncMode::full, 2, where);
  if (!store) return 1;
  return services::runAdmin(*store, rest, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve(argc, argv);
  if (mode == "admin") return admin(argc, argv);
  // Help that was asked for goes to stdout with exit code 0; a missing or unknown mode prints the
  // same text to stderr and gives 2.
  std::fputs(kUsage, mode == "--help" || mode == "help" ? stdout : stderr);
  return mode == "--help" || mode == "help" ? 0 : 2;
}
