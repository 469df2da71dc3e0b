#pragma once
// Test world for the menu and prize scenes: the real game server on a loopback port with its
// own data folder, and the real game in a headless runtime with its own documents folder and a
// settings file pointing at that server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "core_support.h"
#include "engine/core/Runtime.h"
#include "engine/display/DisplayObject.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"
#include "engine/scene/Scene.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"
#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"
#include "engine/widget/Widgets.h"

extern char** environ;

namespace menus_test {

namespace fs = std::filesystem;
using nlohmann::json;
// Local wall-clock times for GameOptions::wallClock and the clock.
using app::test::localTime;

inline fs::path sourceDir() { return fs::path(PAILPOP_SOURCE_DIR); }

inline fs::path makeTempDir(const std::string& tag) {
  std::random_device rd;
  auto dir = fs::temp_directory_path() /
             ("pailpop-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

// Runs a program to its end and returns what it wrote to stdout.
inline std::string runCapture(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const auto& a : argv) cmd += "'" + a + "' ";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    std::array<char, 4096> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

#ifdef PAILPOP_SERVER_BIN
inline constexpr bool kHaveServer = true;
inline const char* serverBin() { return PAILPOP_SERVER_BIN; }
#else
inline constexpr bool kHaveServer = false;
inline const char* serverBin() { return ""; }
#endif

// pailpop-server serve on a free loopback port, stopped when this object goes.
class LocalServer {
 public:
  // `extraArgs` go after the serve options ("--max-photo-bytes", "1024").
  explicit LocalServer(const fs::path& root, std::vector<std::string> extraArgs = {})
      : data_(root / "server") {
    fs::create_directories(data_);
    const json settings = json::parse(std::ifstream(sourceDir() / "resources/settings.json"));
    key_ = settings.at("API_KEY").get<std::string>();
    const auto keyFile = data_ / "api-key";
    std::ofstream(keyFile) << key_ << "\n";
    fs::permissions(keyFile, fs::perms::owner_read | fs::perms::owner_write);
    // Port 0: the server binds a free port itself and names it in its log, so no other test
    // can take the port between choosing and binding it.
    std::vector<std::string> args = {serverBin(),      "serve",         "--listen",
                                     "127.0.0.1:0",    "--data",        data_.string(),
                                     "--api-key-file", keyFile.string()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server's request log goes to a file beside its data, not into the test output.
    const std::string log = (data_ / "server.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (::posix_spawn(&pid_, serverBin(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    const std::string marker = "listening on http://127.0.0.1:";
    for (int i = 0; i < 200 && pid_ && !port_; ++i) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (auto at = line.find(marker); at != std::string::npos)
          port_ = std::atoi(line.c_str() + at + marker.size());
      if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    httplib::Client probe("127.0.0.1", port_);
    probe.set_connection_timeout(0, 200000);
    for (int i = 0; i < 100 && port_; ++i) {
      if (auto r = probe.Get("/frothify/conntest.asp")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LocalServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int port() const { return port_; }
  const fs::path& dataDir() const { return data_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // The admin's player table, one line per player after the header.
  std::vector<std::string> players() const {
    std::istringstream in(
        runCapture({serverBin(), "admin", "--data", data_.string(), "players", "list"}));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

 private:
  fs::path data_;
  std::string key_;
  int port_ = 0;
  pid_t pid_ = 0;
};

struct GameOptions {
  int pixelWidth = 320, pixelHeight = 480;
  std::string platform = "iPhone OS";
  bool simulator = true;
  bool adFill = true;
  // Local wall-clock time the run starts at; empty: the runtime's own.
  std::optional<std::tm> wallClock = std::nullopt;
  // Without a LocalServer: a game server of the test's own at this port (0: none at all).
  int serverPort = 0;
  std::string language = "en-US";
  // False: frames are not drawn (for tests that read no pixels; drawing costs most of the time).
  bool render = true;
};

// One run of the game in a headless runtime. Documents live under `root`, so a second Game on
// the same root is the next launch of the same install.
class Game {
 public:
  Game(const fs::path& root, const LocalServer* server, GameOptions opts = {})
      : root_(root), withServer_(server != nullptr) {
    json settings = json::parse(std::ifstream(sourceDir() / "resources/settings.json"));
    if (server) {
      settings["BASE_URL"] = server->baseUrl();
      settings["PHOTO_BASE_URL"] = server->baseUrl();
      settings["SITE_URL"] = server->baseUrl();
      settings["PROBE_HOST"] = "127.0.0.1";
      settings["PROBE_PORT"] = server->port();
    } else if (opts.serverPort) {
      settings["BASE_URL"] = "http://127.0.0.1:" + std::to_string(opts.serverPort) + "/";
      settings["PROBE_HOST"] = "127.0.0.1";
      settings["PROBE_PORT"] = opts.serverPort;
    } else {
      // Nothing listens here: every request and the probe fail at once.
      const int dead = app::test::closedPort();
      settings["BASE_URL"] = "http://127.0.0.1:" + std::to_string(dead) + "/";
      settings["PROBE_HOST"] = "127.0.0.1";
      settings["PROBE_PORT"] = dead;
    }
    const auto settingsFile = root / "settings.json";
    std::ofstream(settingsFile) << settings.dump(2);

    engine::RuntimeOptions ro;
    ro.device.name = "test";
    ro.device.pixelWidth = opts.pixelWidth;
    ro.device.pixelHeight = opts.pixelHeight;
    ro.device.platformName = opts.platform;
    ro.device.platformVersion = opts.platform == "Android" ? "9" : "12.4";
    ro.device.model = "test";
    ro.isSimulator = opts.simulator;
    ro.resources = sourceDir() / "resources";
    ro.documents = root / "device";
    ro.settingsFile = settingsFile;
    ro.seed = 7;
    ro.language = opts.language;
    ro.renderEveryFrame = opts.render;
    ro.headless = true;
    rt = std::make_unique<engine::Runtime>(ro);
    rt->console().setEcho(false);
    if (opts.wallClock) rt->clock().setLocal(*opts.wallClock);
    rt->ads().setFill(opts.adFill);
    app = app::launch(*rt);
    rt->step(0);  // the first scene is entered at the frame's point of change
  }
  ~Game() {
    app.reset();
    rt.reset();
  }

  void advance(double ms) { rt->advance(ms); }
  // Advances in small steps until `done` holds or `limitMs` passed; returns the time taken.
  double advanceUntil(const std::function<bool()>& done, double limitMs, double stepMs = 50) {
    double t = 0;
    while (!done() && t < limitMs) {
      rt->advance(stepMs);
      t += stepMs;
    }
    return t;
  }
  // Waits (in virtual time, letting real time pass for the network) for server replies.
  void settle(double ms = 500) {
    for (double t = 0; t < ms; t += 50) {
      rt->advance(50);
      if (rt->http().pending() > 0) rt->http().waitForAny(std::chrono::milliseconds(200));
    }
  }

  std::string scene() const { return rt->scenes().currentSceneName(); }
  std::optional<std::string> overlay() const { return rt->scenes().overlayName(); }
  std::optional<engine::AlertSpec> alert() const { return rt->native().currentAlert(); }
  void pressAlert(int index = 1) { rt->native().pressAlertButton(index); }

  template <class T = engine::DisplayObject>
  T* find(const std::string& name) {
    for (const auto& s : {overlay(), std::optional<std::string>(scene())}) {
      if (!s) continue;
      if (auto* sc = rt->scenes().find(*s))
        if (auto* o = findIn(sc->view(), name)) return dynamic_cast<T*>(o);
    }
    return dynamic_cast<T*>(findIn(rt->stage(), name));
  }
  template <class T = engine::DisplayObject>
  T* findIn(const std::string& sceneName, const std::string& name) {
    auto* sc = rt->scenes().find(sceneName);
    return sc ? dynamic_cast<T*>(findIn(sc->view(), name)) : nullptr;
  }
  static engine::DisplayObject* findIn(engine::DisplayObject& root, const std::string& name,
                                       bool visibleOnly = false) {
    if (root.isRemoved() || (visibleOnly && !root.isVisible)) return nullptr;
    if (root.name == name) return &root;
    if (auto* g = dynamic_cast<engine::Group*>(&root))
      for (std::size_t i = 0; i < g->numChildren(); ++i)
        if (auto* o = findIn(g->child(i), name, visibleOnly)) return o;
    return nullptr;
  }
  // The first object of that name that a player can see (overlay first).
  engine::DisplayObject* findVisible(const std::string& name) {
    for (const auto& s : {overlay(), std::optional<std::string>(scene())}) {
      if (!s) continue;
      if (auto* sc = rt->scenes().find(*s))
        if (auto* o = findIn(sc->view(), name, true)) return o;
    }
    return findIn(rt->stage(), name, true);
  }
  std::string textOf(const std::string& name) {
    auto* t = find<engine::Text>(name);
    return t ? t->text() : "<no text " + name + ">";
  }

  void touch(engine::TouchPhase phase, engine::Point p, int id = 1) {
    rt->input().touch(phase, id, p);
  }
  void tapAt(engine::Point p, int id = 1) {
    touch(engine::TouchPhase::Began, p, id);
    advance(50);
    touch(engine::TouchPhase::Ended, p, id);
    advance(50);
  }
  // Taps the centre of the named object; false when it is not on screen.
  bool tap(const std::string& name) {
    auto* o = findVisible(name);
    if (!o || !o->effectivelyVisible()) return false;
    const auto b = o->contentBounds();
    tapAt({b.x + b.w / 2, b.y + b.h / 2});
    return true;
  }

  // Whether the analytics service got this action in the game's one category.
  bool logged(const std::string& action) const {
    for (const auto& e : rt->analytics().events())
      if (e.category == "userAction" && e.action == action) return true;
    return false;
  }

  json readDocument(const std::string& file) const {
    std::ifstream in(rt->storage().pathFor(file, engine::BaseDir::Documents));
    if (!in) return nullptr;
    return json::parse(in, nullptr, false);
  }

  // Launch to the main menu in the simulator (about 3 s of loading). With the local server it
  // also waits for the start-up ping's reply: a request sent before the player id is known
  // would register a second player.
  void toMainMenu() {
    advanceUntil([&] { return scene() == "MainMenuScene"; }, 15000);
    for (int i = 0; withServer_ && i < 100 && !app->constants.getPlayerID(); ++i) settle(50);
  }
  // Closes the first-launch help and the registration form that follows it.
  void dismissFirstLaunch() {
    if (overlay() == "sceneHelpOverlay") tap("helpClose");
    advance(600);
    if (overlay() == "SignUpScene") tap("close");
    advance(600);
  }

  fs::path root_;
  bool withServer_ = false;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<app::App> app;
};

// Shared per test: a temp root, the server (when built) and helpers to start games on it.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempDir("menus");
    if (kHaveServer) server_ = std::make_unique<LocalServer>(root_);
  }
  void TearDown() override {
    games_.clear();
    server_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  Game& launch(GameOptions opts = {}) {
    games_.clear();
    games_.push_back(std::make_unique<Game>(root_, server_.get(), opts));
    return *games_.back();
  }
  // Launches and waits for the main menu with the first-launch overlays closed.
  Game& launchToMenu(GameOptions opts = {}) {
    auto& g = launch(opts);
    g.toMainMenu();
    g.dismissFirstLaunch();
    return g;
  }

  // The same with no LocalServer behind the game: its game server is one of the test's own at
  // opts.serverPort, or none at all.
  Game& launchToMenuAlone(GameOptions opts = {}) {
    games_.clear();
    games_.push_back(std::make_unique<Game>(root_, nullptr, opts));
    auto& g = *games_.back();
    g.toMainMenu();
    g.dismissFirstLaunch();
    return g;
  }

  fs::path root_;
  std::unique_ptr<LocalServer> server_;
  std::vector<std::unique_ptr<Game>> games_;
};

}  // namespace menus_test
