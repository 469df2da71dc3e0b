#pragma once
// The real game in a headless runtime with its own documents folder and a settings file pointing
// at a game server of the test's choosing, driven as a player would; and a fixture that starts
// the real game server beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/core/App.h"
#include "app/core/Start.h"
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
#include "support/GameServer.h"
#include "support/Loopback.h"
#include "support/Runtime.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace test {

namespace fs = std::filesystem;
using nlohmann::json;

struct GameOptions {
  int pixelWidth = 320, pixelHeight = 480;
  std::string platform = "iPhone OS";
  bool simulator = true;
  bool adFill = true;
  // Local wall-clock time the run starts at; empty: the runtime's own.
  std::optional<std::tm> wallClock = std::nullopt;
  // Without a GameServer: a game server of the test's own at this port (0: none at all).
  int serverPort = 0;
  std::string language = "en-US";
  // False: frames are not drawn (for tests that read no pixels; drawing costs most of the time).
  bool render = true;
};

// One run of the game in a headless runtime. Documents live under `root`, so a second Game on
// the same root is the next launch of the same install.
class Game {
 public:
  Game(const fs::path& root, const GameServer* server, GameOptions opts = {})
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
      const int dead = closedPort();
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
  // Registers as the registration form does (and nothing more: no balance report of its own);
  // true once the server has answered that the player is registered.
  bool registerAsAPlayerWould() {
    bool done = false;
    app->api.registerUser(
        {{"first", "Ada"},
         {"last", "Lee"},
         {"email", "ada@example.com"},
         {"phone", "555 0100"},
         {"birth", "2/7/1990"},
         {"country", "US"}},
        [&](const std::optional<json>&) { done = true; }, app->life.owner());
    for (int i = 0; i < 60 && !done; ++i) settle(50);
    return app->constants.getHasRegistered();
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
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (haveServer()) server_ = std::make_unique<GameServer>(root_.path());
  }
  void TearDown() override {
    games_.clear();
    server_.reset();
  }
  Game& launch(GameOptions opts = {}) {
    games_.clear();
    games_.push_back(std::make_unique<Game>(root_.path(), server_.get(), opts));
    return *games_.back();
  }
  // Launches and waits for the main menu with the first-launch overlays closed.
  Game& launchToMenu(GameOptions opts = {}) {
    auto& g = launch(opts);
    g.toMainMenu();
    g.dismissFirstLaunch();
    return g;
  }

  // The same with no GameServer behind the game: its game server is one of the test's own at
  // opts.serverPort, or none at all.
  Game& launchToMenuAlone(GameOptions opts = {}) {
    games_.clear();
    games_.push_back(std::make_unique<Game>(root_.path(), nullptr, opts));
    auto& g = *games_.back();
    g.toMainMenu();
    g.dismissFirstLaunch();
    return g;
  }

  TempDir root_{"game"};
  std::unique_ptr<GameServer> server_;
  std::vector<std::unique_ptr<Game>> games_;
};

}  // namespace test
