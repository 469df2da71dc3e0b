#pragma once
// Shared pieces of the core and server tests: a temporary folder, a headless runtime over the
// app's real resources with a documents folder and settings of the test's own, and the real
// game server as a child process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/util/Clock.h"

extern char** environ;

namespace app::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pailpop-core-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A loopback port that nothing listens on (bound for a moment, never listened, closed).
inline int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline std::filesystem::path resourcesDir() {
  return std::filesystem::path(PAILPOP_SOURCE_DIR) / "resources";
}

inline nlohmann::json shippedSettings() {
  std::ifstream in(resourcesDir() / "settings.json");
  return nlohmann::json::parse(in);
}

struct DeviceSetup {
  std::string platformName = "Android";
  std::string platformVersion = "9";
  bool simulator = false;
  std::string language = "en-US";
  nlohmann::json settings = nlohmann::json::object();  // merged over the shipped settings
};

// A headless runtime whose documents live in `docs` (kept across runtimes for second launches).
inline std::unique_ptr<engine::Runtime> makeRuntime(const std::filesystem::path& docs,
                                                    const DeviceSetup& setup = {}) {
  auto settings = shippedSettings();
  settings.merge_patch(setup.settings);
  std::filesystem::create_directories(docs);
  const auto settingsFile = docs / "test-settings.json";
  std::ofstream(settingsFile) << settings.dump();
  engine::RuntimeOptions opts;
  opts.device = {.name = "test",
                 .pixelWidth = 320,
                 .pixelHeight = 480,
                 .platformName = setup.platformName,
                 .platformVersion = setup.platformVersion,
                 .model = "Test"};
  opts.isSimulator = setup.simulator;
  opts.language = setup.language;
  opts.resources = resourcesDir();
  opts.documents = docs;
  opts.settingsFile = settingsFile;
  opts.seed = 1;
  opts.headless = true;
  return std::make_unique<engine::Runtime>(std::move(opts));
}

inline std::tm localTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);  // fills in the day of the week and of the year
  localtime_r(&when, &t);
  return t;
}

// The real game server on a free loopback port over a fresh data folder.
class GameServer {
 public:
  GameServer(const std::filesystem::path& dir, const std::string& key) {
#ifdef PAILPOP_SERVER_BIN
    const auto keyFile = dir / "server-key";
    std::ofstream(keyFile) << key << "\n";
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string bin = PAILPOP_SERVER_BIN, data = (dir / "server-data").string(),
                k = keyFile.string();
    std::vector<char*> argv = {bin.data(),
                               const_cast<char*>("serve"),
                               const_cast<char*>("--listen"),
                               const_cast<char*>("127.0.0.1:0"),
                               const_cast<char*>("--data"),
                               data.data(),
                               const_cast<char*>("--api-key-file"),
                               k.data(),
                               nullptr};
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    log_ = fdopen(fds[0], "r");
    char line[512];
    static const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
    while (pid_ > 0 && std::fgets(line, sizeof line, log_)) {
      std::cmatch m;
      if (std::regex_search(line, m, listening)) {
        port_ = std::stoi(m[1].str());
        break;
      }
    }
    drain_ = std::thread([f = log_] {
      char buf[4096];
      while (std::fread(buf, 1, sizeof buf, f) > 0) {
      }
    });
#else
    (void)dir;
    (void)key;
#endif
  }
  ~GameServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (drain_.joinable()) drain_.join();
    if (log_) std::fclose(log_);
  }
  GameServer(const GameServer&) = delete;
  GameServer& operator=(const GameServer&) = delete;
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  FILE* log_ = nullptr;
  std::thread drain_;
};

}  // namespace app::test

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/net/Http.h"

namespace app::test {

// Runs frames until `done` holds, letting real network replies arrive in between; false when
// `realMs` of wall time passed first. Only a failing wait lasts that long, so the bound is
// generous: a loaded two-core machine running sanitizers answers slowly.
template <class Pred>
bool pumpUntil(engine::Runtime& rt, Pred done, int realMs = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    rt.http().waitForAny(std::chrono::milliseconds(10));
    rt.step(1000.0 / 60);
  }
  return true;
}

// A loopback HTTP server standing where the game server's address points. It records every
// request to "/pailpop-api/" and answers it by forwarding to the real game server when one is
// given, else with a canned reply. A test may hold replies back to play a slow server.
class RecordingServer {
 public:
  struct Request {
    std::string body;
    std::string contentType, acceptLanguage;
    std::string reply;
  };

  explicit RecordingServer(int upstreamPort = 0) : upstream_(upstreamPort) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      const std::size_t index = requests_.size();
      requests_.push_back({req.body, req.get_header_value("Content-Type"),
                           req.get_header_value("Accept-Language"), ""});
      cv_.wait(lock, [this, index] { return index < released_ || stopping_; });
      std::string reply;
      if (!canned_.empty()) {
        reply = canned_.front();
        canned_.erase(canned_.begin());
      } else if (upstream_) {
        lock.unlock();
        httplib::Client client("127.0.0.1", upstream_);
        auto r = client.Post("/pailpop-api/", req.body, "application/x-www-form-urlencoded");
        reply = r ? r->body : "";
        lock.lock();
      }
      requests_[index].reply = reply;
      res.set_content(reply, "application/json");
    };
    server_.Post("/pailpop-api/", handle);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~RecordingServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  // The next replies, in order, instead of the upstream's.
  void cannedReplies(std::vector<std::string> replies) {
    std::lock_guard lock(mutex_);
    canned_ = std::move(replies);
  }
  // Requests wait until released; by default every request is answered at once.
  void holdReplies() {
    std::lock_guard lock(mutex_);
    released_ = requests_.size();
  }
  void releaseOne() {
    {
      std::lock_guard lock(mutex_);
      ++released_;
    }
    cv_.notify_all();
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

 private:
  int upstream_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Request> requests_;
  std::vector<std::string> canned_;
  std::size_t released_ = static_cast<std::size_t>(-1);
  bool stopping_ = false;
};

}  // namespace app::test
