// The shipped program launched as a player's device would launch it, driven over its test-driver
// pipe, against the real game server: the context start-up builds must live on after start-up
// returns, and the first ping must register the player.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core_support.h"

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
    if (posix_spawn(&pid_, PAILPOP_GAME_BIN, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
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
#endif

}  // namespace
}  // namespace app
