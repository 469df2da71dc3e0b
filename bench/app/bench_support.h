#pragma once
// Shared set-up for the game's benchmarks: the real game launched in a headless runtime with a
// documents folder of its own, run on to its main menu (a 640x1136 phone unless told otherwise).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "engine/core/Device.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

extern char** environ;

namespace app::bench {

inline engine::DeviceProfile benchPhone() {
  return {.name = "bench",
          .pixelWidth = 640,
          .pixelHeight = 1136,
          .platformName = "Android",
          .platformVersion = "9",
          .model = "Bench"};
}

inline std::filesystem::path makeTempDir(const std::string& tag) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("pailpop-bench-" + tag + "-XXXXXX")).string();
  return mkdtemp(pattern.data());
}

// The real game server on a free loopback port with the demo prizes (and `moreProducts` plain
// ones after them), and a settings file that points the game at it. Not running (port 0) when
// the server was not built.
class LocalServer {
 public:
  explicit LocalServer(int moreProducts = 0) : dir_(makeTempDir("server")) {
#ifdef PAILPOP_SERVER_BIN
    nlohmann::json settings =
        nlohmann::json::parse(std::ifstream(PAILPOP_SOURCE_DIR "/resources/settings.json"));
    const auto keyFile = dir_ / "api-key";
    std::ofstream(keyFile) << settings.at("API_KEY").get<std::string>() << "\n";
    std::filesystem::permissions(
        keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string data = (dir_ / "data").string(), log = (dir_ / "server.log").string();
    std::filesystem::create_directories(data);
    if (run({PAILPOP_SERVER_BIN, "admin", "--data", data, "seed-demo"}, log) != 0) return;
    for (int i = 1; i <= moreProducts; ++i)
      if (run({PAILPOP_SERVER_BIN, "admin", "--data", data, "product", "add", "--name",
               "Prize " + std::to_string(i), "--coins", std::to_string(100 + i)},
              log) != 0)
        return;
    // Port 0: the server takes a free port and names it in its log.
    if (!spawn({PAILPOP_SERVER_BIN, "serve", "--listen", "127.0.0.1:0", "--data", data,
                "--api-key-file", keyFile.string()},
               log))
      return;
    const std::string marker = "listening on http://127.0.0.1:";
    for (int i = 0; i < 400 && !port_; ++i) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (auto at = line.find(marker); at != std::string::npos)
          port_ = std::atoi(line.c_str() + at + marker.size());
      if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port_) + "/";
    settings["BASE_URL"] = settings["PHOTO_BASE_URL"] = settings["SITE_URL"] = base;
    settings["PROBE_HOST"] = "127.0.0.1";
    settings["PROBE_PORT"] = port_;
    std::ofstream(dir_ / "settings.json") << settings.dump(2);
#endif
  }
  ~LocalServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return port_; }
  std::optional<std::filesystem::path> settingsFile() const {
    if (!port_) return std::nullopt;
    return dir_ / "settings.json";
  }

 private:
  bool spawn(std::vector<std::string> args, const std::string& log) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool ok = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) pid_ = 0;
    return ok;
  }
  int run(std::vector<std::string> args, const std::string& log) {
    if (!spawn(std::move(args), log)) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
  pid_t pid_ = 0;
  int port_ = 0;
};

struct LaunchedGame {
  // `tag` names the documents folder, so that a left-over one says which benchmark made it.
  // With `toMainMenu` false the game is left on its loading screen. `settings` replaces the
  // game's settings file (a local server's).
  explicit LaunchedGame(const std::string& tag, engine::DeviceProfile device = benchPhone(),
                        bool toMainMenu = true,
                        std::optional<std::filesystem::path> settings = std::nullopt) {
    docs = makeTempDir(tag);
    engine::RuntimeOptions opts;
    opts.device = std::move(device);
    opts.documents = docs;
    opts.settingsFile = std::move(settings);
    opts.seed = 3;
    opts.headless = true;
    rt = std::make_unique<engine::Runtime>(std::move(opts));
    app = app::launch(*rt);
    if (!toMainMenu) return;
    for (int i = 0; i < 60 && rt->scenes().currentSceneName() != "MainMenuScene"; ++i)
      rt->advance(250);
  }
  ~LaunchedGame() {
    app.reset();
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
  }
  LaunchedGame(const LaunchedGame&) = delete;
  LaunchedGame& operator=(const LaunchedGame&) = delete;

  // Closes the first launch's help and registration overlays.
  void closeOverlays() {
    while (rt->scenes().overlayName()) {
      rt->scenes().hideOverlay();
      rt->advance(100);
    }
  }

  std::filesystem::path docs;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<app::App> app;
};

}  // namespace app::bench
