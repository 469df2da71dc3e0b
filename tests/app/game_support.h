#pragma once
// Test world for the milking round: the real game in a headless runtime with its own documents
// folder, fingers put down through the in-process test driver, a recording loopback server standing
// where the game server and the connectivity probe point, and the round entered with a catalogue
// whose bucketsOfMilk the test chooses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "app/game/AnimalTemplate.h"
#include "app/game/CoinOffer.h"
#include "app/game/GameScene.h"
#include "app/game/RoundModel.h"
#include "app/game/TeatGrip.h"
#include "engine/audio/Audio.h"
#include "engine/automation/Automation.h"
#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/input/Input.h"
#include "engine/scene/Scene.h"
#include "support/Loopback.h"
#include "support/Runtime.h"

namespace game_test {

using app::GameScene;
using engine::Point;
using engine::TouchPhase;

struct WorldSetup {
  int pixelWidth = 320, pixelHeight = 480;
  nlohmann::json settings = nlohmann::json::object();  // merged over the shipped settings
};

// The first object of that name in the tree under `root`, depth first; null when none.
inline engine::DisplayObject* findNamed(engine::DisplayObject& root, const std::string& name) {
  if (root.name == name) return &root;
  if (auto* g = dynamic_cast<engine::Group*>(&root))
    for (std::size_t i = 0; i < g->numChildren(); ++i)
      if (auto* hit = findNamed(g->child(i), name)) return hit;
  return nullptr;
}

// The named text of the round, or a marker naming what is missing.
inline std::string textOf(GameScene& s, const std::string& name) {
  auto* t = dynamic_cast<engine::Text*>(findNamed(s.view(), name));
  return t ? t->text() : "<no " + name + ">";
}

// Where the named object of the round is on screen; a failure and an empty rect when it is not
// there.
inline engine::Rect boundsOf(GameScene& s, const std::string& name) {
  engine::DisplayObject* o = findNamed(s.view(), name);
  EXPECT_NE(o, nullptr) << name;
  return o ? o->contentBounds() : engine::Rect{};
}

inline engine::Point centreOf(GameScene& s, const std::string& name) {
  const engine::Rect b = boundsOf(s, name);
  return {b.x + b.w / 2, b.y + b.h / 2};
}

class RoundWorld {
 public:
  explicit RoundWorld(const WorldSetup& setup = {}) { start(setup); }
  ~RoundWorld() {
    driver_.reset();
    app_.reset();
    rt_.reset();
  }

  engine::Runtime& rt() { return *rt_; }
  app::App& app() { return *app_; }
  test::RecordingServer& server() { return server_; }
  const std::filesystem::path& docs() const { return docs_.path(); }

  // Enters the round on `id` with every record holding `hundredths` / 100 buckets; returns the
  // scene once its entry fade has played.
  GameScene& enter(const std::string& id, long long hundredths = 100) {
    catalogue_ = std::make_unique<app::AnimalTemplate>(
        [hundredths](long long, long long) { return hundredths; });
    app::App& a = *app_;
    const app::AnimalTemplate& cat = *catalogue_;
    rt_->scenes().define("GameScene", [&a, &cat] { return std::make_unique<GameScene>(a, cat); });
    app_->constants.currentStagePlayed = id;
    rt_->scenes().gotoScene("GameScene", {.effect = engine::TransitionEffect::Fade, .time = 200});
    rt_->audio().stop();  // as the level select does when it starts a round
    rt_->advance(300);
    return scene();
  }

  GameScene& scene() {
    auto* s = dynamic_cast<GameScene*>(rt_->scenes().find("GameScene"));
    EXPECT_NE(s, nullptr) << "the round is not built";
    return *s;
  }
  bool roundBuilt() { return dynamic_cast<GameScene*>(rt_->scenes().find("GameScene")) != nullptr; }

  // Quits the round from its pause menu and lets the fade to the level select play out.
  void quitRound() {
    scene().quitGameFromPaused();
    rt_->advance(400);
  }

  // Fingers, in content units; each phase is followed by one frame.
  void down(int finger, Point p) { touch(TouchPhase::Began, finger, p); }
  void move(int finger, Point p) { touch(TouchPhase::Moved, finger, p); }
  void up(int finger, Point p) { touch(TouchPhase::Ended, finger, p); }
  void tap(Point p, int finger = 9) {
    down(finger, p);
    up(finger, p);
  }
  void touch(TouchPhase phase, int finger, Point p) {
    static const char* const names[] = {"began", "moved", "ended", "cancelled"};
    drive({{"op", "touch"},
           {"phase", names[static_cast<int>(phase)]},
           {"id", finger},
           {"x", p.x},
           {"y", p.y}});
    drive({{"op", "advance"}, {"ms", 1000.0 / 60}});
  }
  // One command of the in-process test driver; fails the test when it is refused.
  nlohmann::json drive(const nlohmann::json& cmd) {
    nlohmann::json answer = driver_->handle(cmd);
    EXPECT_TRUE(answer.value("ok", false)) << cmd.dump() << " -> " << answer.dump();
    return answer;
  }

  // A point on teat n, `depth` of its height below its top edge, on its centre line.
  Point onTeat(int n, double depth = 0.2) {
    const engine::Rect b = scene().grip().bounds(n);
    return {b.x + b.w / 2, b.y + b.h * depth};
  }
  // Down on teat n, a pull of 0.65 of its height (beyond full stretch), and the lift.
  void pull(int n, int finger = 1) {
    const Point p = onTeat(n);
    const double h = scene().model().animal().teats[n - 1].h;
    down(finger, p);
    move(finger, {p.x, p.y + 0.65 * h});
    up(finger, {p.x, p.y + 0.65 * h});
  }
  // Pulls the teats in turn until the round ends; the number of squirts it took.
  int milkDry(int limit = 40) {
    GameScene& s = scene();
    const int teats = static_cast<int>(s.model().animal().teats.size());
    for (int i = 0; i < limit && s.model().running(); ++i) pull(i % teats + 1);
    return s.model().squirts();
  }

  // Lets the spilled milk play out so that the coin prompt is up.
  void waitForPrompt() { rt_->advance(1400); }

  // Request bodies the game server received for a command ("cmd=coins").
  std::vector<std::string> bodiesWith(const std::string& cmd) {
    std::vector<std::string> out;
    for (const auto& r : server_.requests())
      if (r.body.find("cmd=" + cmd) != std::string::npos) out.push_back(r.body);
    return out;
  }
  // Runs frames until the server has seen `n` requests for `cmd`.
  bool waitForCommand(const std::string& cmd, std::size_t n = 1) {
    return test::pumpUntil(*rt_, [&] { return bodiesWith(cmd).size() >= n; });
  }

  // A document or box as saved in the documents folder ("user_inventory.json",
  // "SETTINGS.box.json"); null when there is none.
  nlohmann::json saved(const std::string& file) {
    for (const auto& f : std::filesystem::recursive_directory_iterator(docs()))
      if (f.is_regular_file() && f.path().filename() == file) {
        std::ifstream in(f.path());
        return nlohmann::json::parse(in, nullptr, false);
      }
    return nullptr;
  }
  nlohmann::json savedInventory() { return saved("user_inventory.json"); }

 private:
  void start(const WorldSetup& setup) {
    nlohmann::json settings = {{"BASE_URL", server_.baseUrl()},
                               {"PROBE_HOST", "127.0.0.1"},
                               {"PROBE_PORT", server_.port()}};
    settings.merge_patch(setup.settings);
    auto base = test::shippedSettings();
    base.merge_patch(settings);
    const auto settingsFile = docs_.path() / "test-settings.json";
    std::ofstream(settingsFile) << base.dump();
    engine::RuntimeOptions opts;
    opts.device = {.name = "test",
                   .pixelWidth = setup.pixelWidth,
                   .pixelHeight = setup.pixelHeight,
                   .platformName = "Android",
                   .platformVersion = "9",
                   .model = "Test"};
    opts.isSimulator = true;  // no waiting for an ad on the loading screen
    opts.resources = test::resourcesDir();
    opts.documents = docs_.path() / "home";
    opts.settingsFile = settingsFile;
    opts.seed = 7;
    opts.headless = true;
    rt_ = std::make_unique<engine::Runtime>(std::move(opts));
    app_ = app::launch(*rt_);
    driver_ = std::make_unique<engine::Automation>(*rt_);
    // Past the loading screen, so that nothing queued there replaces the round later.
    for (int i = 0; i < 60 && rt_->scenes().currentSceneName() != "MainMenuScene"; ++i)
      rt_->advance(250);
    rt_->advance(500);
  }

  test::TempDir docs_;
  test::RecordingServer server_;
  std::unique_ptr<engine::Runtime> rt_;
  std::shared_ptr<app::App> app_;
  std::unique_ptr<engine::Automation> driver_;
  std::unique_ptr<app::AnimalTemplate> catalogue_;
};

}  // namespace game_test
