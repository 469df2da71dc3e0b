// The shipped program launched as a player's device would launch it, driven over its test-driver
// pipe, against the real game server: the context start-up builds must live on after start-up
// returns, and the first ping must register the player.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/GameServer.h"
#include "support/Loopback.h"
#include "support/Runtime.h"

extern char** environ;

namespace app {
namespace {

using test::TempDir;

#if defined(PAILPOP_GAME_BIN) && defined(PAILPOP_SERVER_BIN)
class GameProcess {
 public:
  explicit GameProcess(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), PAILPOP_GAME_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PAILPOP_GAME_BIN, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
  }
  ~GameProcess() {
    if (to_) std::fclose(to_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (from_) std::fclose(from_);
  }
  nlohmann::json send(const nlohmann::json& cmd) {
    const std::string line = cmd.dump() + "\n";
    std::fputs(line.c_str(), to_);
    std::fflush(to_);
    std::string answer;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, from_)) {
      answer += buf;
      if (!answer.empty() && answer.back() == '\n') break;
    }
    return nlohmann::json::parse(answer, nullptr, false);
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

TEST(LaunchedProgram, StartsTheGameAndKeepsItsContext) {
  TempDir dir;
  const std::string key = "fedcba9876543210fedcba9876543210";
  test::GameServer server(dir.path(), key);
  ASSERT_GT(server.port(), 0);
  auto settings = test::shippedSettings();
  settings["BASE_URL"] = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  settings["API_KEY"] = key;
  const auto settingsFile = dir.path() / "settings.json";
  std::ofstream(settingsFile) << settings.dump();
  const auto docs = dir.path() / "device";

  GameProcess game({"--headless", "--automation", "--device", "android-fhd", "--language", "es-MX",
                    "--documents", docs.string(), "--settings", settingsFile.string()});
  auto scene = game.send({{"op", "scene"}});
  ASSERT_TRUE(scene.value("ok", false)) << scene.dump();
  EXPECT_EQ(scene["scene"], "sceneLoading");

  // Later frames still reach the context (timers, the globals provider). The ping's reply comes
  // from a real server in real time, so the wait ends on the stored id or a wall-clock bound.
  bool registered = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!registered && std::chrono::steady_clock::now() < until) {
    game.send({{"op", "advance"}, {"ms", 100}});
    std::ifstream box(docs / "documents" / "SETTINGS.box.json");
    if (!box) continue;
    const auto j = nlohmann::json::parse(box, nullptr, false);
    registered = j.is_object() && j.contains("playerid");
  }
  EXPECT_TRUE(registered);
  const auto globals = game.send({{"op", "globals"}});
  ASSERT_TRUE(globals.value("ok", false)) << globals.dump();
  EXPECT_EQ(globals["globals"]["gamefont"], "GillSans-Bold");
  EXPECT_EQ(globals["globals"]["adAppKey"], settings["AD_APP_KEY_ANDROID"]);
  EXPECT_EQ(globals["globals"]["isSim"], false);
  game.send({{"op", "quit"}});
}

// Settings whose game server is a closed loopback port: every request fails at once, the same
// way on every run.
std::filesystem::path offlineSettings(const std::filesystem::path& dir) {
  auto settings = test::shippedSettings();
  const int dead = test::closedPort();
  settings["BASE_URL"] = "http://127.0.0.1:" + std::to_string(dead) + "/";
  settings["PROBE_HOST"] = "127.0.0.1";
  settings["PROBE_PORT"] = dead;
  const auto file = dir / "offline-settings.json";
  std::ofstream(file) << settings.dump();
  return file;
}

nlohmann::json documentOf(const std::filesystem::path& docs, const std::string& name) {
  std::ifstream in(docs / "documents" / name);
  return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
}

TEST(LaunchedProgram, ClockOptionSetsWhatStartUpDecides) {
  TempDir dir;
  const auto settings = offlineSettings(dir.path());
  const auto docs = dir.path() / "device";
  // 5 May 2026 is day 125 of the year, in the afternoon block. A small screen keeps the frames
  // cheap to draw.
  GameProcess game({"--headless", "--automation", "--device", "phone", "--documents", docs.string(),
                    "--settings", settings.string(), "--clock", "2026-05-05T15:30:00"});
  game.send({{"op", "advance"}, {"ms", 10500}});
  const auto globals = game.send({{"op", "globals"}})["globals"];
  EXPECT_EQ(globals["date"], "125") << globals.dump();
  EXPECT_EQ(globals["PM_ACTIVE"], true);
  EXPECT_EQ(globals["AM_ACTIVE"], false);
  game.send({{"op", "quit"}});
  EXPECT_EQ(documentOf(docs, "streakInfo.json")["prevLoginDate"], "125");
}

TEST(LaunchedProgram, AnyDeviceSizeAndTheSmallScreenContentArea) {
  TempDir dir;
  const auto settings = offlineSettings(dir.path());
  struct Case {
    const char* device;
    double w, h;
  };
  // Narrower than 2:3 widens the content area; taller lengthens it.
  for (const Case c : {Case{"240x320", 360, 480}, Case{"360x740@android", 320, 657.78}}) {
    SCOPED_TRACE(c.device);
    GameProcess game({"--headless", "--automation", "--device", c.device, "--documents",
                      (dir.path() / c.device).string(), "--settings", settings.string()});
    game.send({{"op", "advance"}, {"ms", 6000}});
    // The menu's background covers the whole content area.
    const auto found = game.send({{"op", "find"}, {"image", "graphics/bg.jpg"}});
    ASSERT_EQ(found["matches"].size(), 1u) << found.dump();
    const auto& b = found["matches"][0]["bounds"];
    EXPECT_NEAR(b[0].get<double>(), 0, 1e-6);
    EXPECT_NEAR(b[1].get<double>(), 0, 1e-6);
    EXPECT_NEAR(b[2].get<double>(), c.w, 0.01);
    EXPECT_NEAR(b[3].get<double>(), c.h, 0.01) << found.dump();
    game.send({{"op", "quit"}});
  }
}

// Menu, level select, a round on cow1 pulled dry, the coin prompt: every answer of the driver.
std::vector<nlohmann::json> playOneRound(const std::vector<std::string>& args) {
  GameProcess game(args);
  std::vector<nlohmann::json> answers;
  auto send = [&](const nlohmann::json& cmd) {
    answers.push_back(game.send(cmd));
    return answers.back();
  };
  auto tapImage = [&](const std::string& image) {
    const auto found = send({{"op", "find"}, {"image", image}});
    if (found["matches"].empty()) return false;
    const auto& b = found["matches"][0]["bounds"];
    send({{"op", "tap"},
          {"x", b[0].get<double>() + b[2].get<double>() / 2},
          {"y", b[1].get<double>() + b[3].get<double>() / 2}});
    send({{"op", "advance"}, {"ms", 800}});
    return true;
  };
  send({{"op", "advance"}, {"ms", 6000}});
  tapImage("graphics/Sure_cancel.png");   // the first launch's help
  tapImage("graphics/cancelButton.png");  // and the registration form after it
  EXPECT_TRUE(tapImage("graphics/milk-barn.png"));
  EXPECT_TRUE(tapImage("cow1Button.png"));
  for (int pull = 0; pull < 25; ++pull) {
    const auto teat = send({{"op", "find"}, {"image", "teat1.png"}});
    if (teat["matches"].empty()) break;
    const auto& b = teat["matches"][0]["bounds"];
    const double x = b[0].get<double>() + b[2].get<double>() / 2;
    const double y = b[1].get<double>() + b[3].get<double>() * 0.2;
    send({{"op", "drag"}, {"from", {x, y}}, {"to", {x, y + b[3].get<double>()}}, {"ms", 120}});
    send({{"op", "advance"}, {"ms", 150}});
  }
  send({{"op", "advance"}, {"ms", 2000}});
  send({{"op", "tree"}});
  send({{"op", "globals"}});
  send({{"op", "quit"}});
  return answers;
}

nlohmann::json textNamed(const nlohmann::json& node, const std::string& name) {
  if (node.value("name", "") == name) return node.value("text", "");
  for (const auto& c : node.value("children", nlohmann::json::array()))
    if (auto t = textNamed(c, name); !t.is_null()) return t;
  return nullptr;
}

TEST(LaunchedProgram, ASeededRunWithAClockRepeatsAWholeRoundOfPlay) {
  TempDir dir;
  const auto settings = offlineSettings(dir.path());
  auto run = [&](const char* name) {
    return playOneRound({"--headless", "--automation", "--device", "phone", "--documents",
                         (dir.path() / name).string(), "--settings", settings.string(), "--seed",
                         "11", "--clock", "2026-05-05T09:15:00"});
  };
  const auto first = run("first"), second = run("second");
  ASSERT_GT(first.size(), 10u);
  // The round was played to its end: buckets on the badge and coins on the prompt.
  const auto& tree = first[first.size() - 3]["tree"];
  const auto buckets = textNamed(tree, "bucketText"), coins = textNamed(tree, "coinAmount");
  ASSERT_TRUE(buckets.is_string() && coins.is_string()) << "no round on screen";
  EXPECT_NE(buckets.get<std::string>().find("1."), std::string::npos) << buckets;
  EXPECT_NE(coins.get<std::string>(), "0");
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(first[i], second[i]) << "answer " << i << " differs";
}
#endif

}  // namespace
}  // namespace app
