// pailpop-server: the game server, photo server and web pages in one program, and its admin
// command line. See services/README.md.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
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

#include "services/Admin.h"
#include "services/GuardedServer.h"
#include "services/Migrate.h"
#include "services/PostgresStore.h"
#include "services/Service.h"
#include "services/SqliteStore.h"

namespace {

const char* const kUsage = R"(usage:
  pailpop-server serve --listen HOST:PORT STORE --api-key-file FILE
                       [--public-url URL] [--threads N] [--sync normal|full]
                       [--max-photo-bytes N] [--max-photo-side N]
                       [--photo-store-mib N] [--photo-retention-days N]
                       [--api-rate R] [--api-burst N] [--upload-rate R] [--upload-burst N]
                       [--trust-forwarded-for yes|no] [--max-connections-per-address N]
  pailpop-server admin STORE COMMAND ...   (pailpop-server admin --help for the commands)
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

std::filesystem::path databaseFile(const std::string& dir) {
  return std::filesystem::path(dir) / "pailpop.sqlite3";
}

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
    if (rest &&
        std::any_of(opts.begin(), opts.end(), [](auto& o) { return isStoreOption(o.first); })) {
      // Admin: everything after the store belongs to the command.
      rest->assign(argv + i, argv + argc);
      return true;
    }
    if (a.rfind("--", 0) != 0 || i + 1 >= argc) {
      std::fprintf(stderr, "unexpected argument: %s\n", a.c_str());
      return false;
    }
    opts[a] = argv[++i];
  }
  return true;
}

std::optional<std::string> readKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
  if (key.empty() || key.size() > 256) return std::nullopt;
  return key;
}

// The PostgreSQL URL that --database or --database-url-file gives; a password may only come
// from a file, so that it never shows in the process list or a shell's history.
std::optional<std::string> databaseUrl(std::map<std::string, std::string>& opts) {
  std::string url;
  if (opts.count("--database-url-file")) {
    std::ifstream in(opts["--database-url-file"], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", opts["--database-url-file"].c_str());
      return std::nullopt;
    }
    std::getline(in, url);
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.pop_back();
  } else {
    url = opts["--database"];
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
  return static_cast<int>(opts.count("--data") + opts.count("--database") +
                          opts.count("--database-url-file"));
}

// The store the options name (checked by storeOptions and databaseUrl first), and how to name it
// in messages; nothing on failure.
std::unique_ptr<services::Store> openStore(std::map<std::string, std::string>& opts,
                                           const std::optional<std::string>& url,
                                           services::SyncMode sync, size_t poolSize,
                                           std::string& where) {
  if (!url) {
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
  if (opts.count("--data")) return 0;
  url = databaseUrl(opts);
  return url ? 0 : 2;
}

bool safeUrl(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\'' || c == '\\') {
      return false;
    }
  }
  return true;
}

int serve(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  if (!parseOptions(argc, argv, 2, opts, nullptr)) return 2;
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
                                  "--max-connections-per-address"};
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
  const size_t colon = listen.rfind(':');
  int port = -1;
  if (colon != std::string::npos) {
    auto [p, ec] = std::from_chars(listen.data() + colon + 1, listen.data() + listen.size(), port);
    if (ec != std::errc() || p != listen.data() + listen.size()) port = -1;
  }
  if (colon == std::string::npos || colon == 0 || port < 0 || port > 65535) {
    std::fprintf(stderr, "--listen takes HOST:PORT\n");
    return 2;
  }
  const std::string host = listen.substr(0, colon);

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
    if (!opts.count(name)) return true;
    const std::string& t = opts[name];
    double v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || !(v >= min && v <= max)) {
      std::fprintf(stderr, "%s takes a number from %g to %g\n", name, min, max);
      return false;
    }
    into = static_cast<std::remove_reference_t<decltype(into)>>(v);
    return true;
  };
  int64_t storeMib = config.photoRetention.maxTotalBytes >> 20, retentionDays = 0;
  services::ConnectionGuard guard;
  if (!number("--photo-store-mib", 0, 1 << 24, storeMib) ||
      !number("--photo-retention-days", 0, 100000, retentionDays) ||
      !number("--api-rate", 0, 1e6, config.apiLimit.perSecond) ||
      !number("--api-burst", 1, 1e6, config.apiLimit.burst) ||
      !number("--upload-rate", 0, 1e6, config.uploadLimit.perSecond) ||
      !number("--upload-burst", 1, 1e6, config.uploadLimit.burst) ||
      !number("--max-connections-per-address", 0, 1e6, guard.perAddress)) {
    return 2;
  }
  config.photoRetention = {storeMib << 20, retentionDays * 86400};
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
  std::string where;
  auto store = openStore(opts, url, sync, workers, where);
  if (!store) return 1;

  // Signals go to one waiting thread so that the server stops cleanly between requests.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  services::ConnectionLimits limits;
  if (threads > 0) limits.maxThreads = static_cast<size_t>(threads);
  services::GuardedServer server(limits, guard);
  const services::ListenSocket listening = services::applyConnectionLimits(server, limits);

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
  if (!opts.count("--public-url") && (host == "0.0.0.0" || host == "::")) {
    std::fprintf(stderr, "warning: without --public-url, product pictures point at %s\n",
                 config.publicBaseUrl.c_str());
  }
  if (!safeUrl(config.publicBaseUrl)) {
    std::fprintf(stderr, "--public-url must be an http:// or https:// address\n");
    return 2;
  }
  static std::mutex logMutex;
  config.log = [](const std::string& line) {
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  services::Service service(*store, config);
  service.mount(server);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  stopper.detach();

  std::fprintf(stderr, "pailpop-server listening on http://%s:%d/ (%s)\n", hostForUrl.c_str(),
               bound, where.c_str());
  std::fflush(stderr);
  bool ok = server.listen_after_bind();
  std::fprintf(stderr, "pailpop-server stopped\n");
  return ok ? 0 : 1;
}

int admin(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  std::vector<std::string> rest;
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
  if (!parseOptions(argc, argv, 2, opts, &rest) || opts.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::optional<std::string> url;
  if (int bad = checkStoreOptions(opts, url)) return bad;
  std::string where;
  auto store = openStore(opts, url, services::SyncMode::full, 2, where);
  if (!store) return 1;
  return services::runAdmin(*store, rest, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "serve") return serve(argc, argv);
  if (mode == "admin") return admin(argc, argv);
  std::fputs(kUsage, mode == "--help" || mode == "help" ? stdout : stderr);
  return mode == "--help" || mode == "help" ? 0 : 2;
}
