// The test driver: its ops in-process over a headless runtime, and the real `pailpop` binary on
// stdin/stdout.
#include "engine/automation/Automation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/display/Objects.h"
#include "engine/native/Native.h"
#include "engine/scene/Scene.h"
#include "engine/services/Ads.h"
#include "engine/services/Analytics.h"
#include "engine/services/Push.h"
#include "engine/util/Clock.h"
#include "engine/widget/Widgets.h"
#include "support/Runtime.h"

// Sends JSON commands to the test driver and checks both the answers and the effect on the app.
// The fixture's tests call the driver in-process over a headless runtime showing one small scene,
// so they can also look at the services behind it and at callbacks they registered themselves. The
// process tests start the built program instead, feed it a script through a file and read back one
// JSON answer per line. There the process must get past bad lines, stop at quit and give the same
// output for the same seed.
extern char** environ;

using namespace engine;
using nlohmann::json;

namespace {

// A scene with one text and one button, enough for find, tap and tree to have something to meet.
// The button's release is written to the fixture's log, so a test can tell that a touch went all
// the way through.
struct Menu : Scene {
  Runtime& rt;
  std::vector<std::string>& log;
  Menu(Runtime& r, std::vector<std::string>& l) : rt(r), log(l) {}
  void create(Group& view, const SceneParams&) override {
    auto& title =
        view.add<Text>(rt.assets(), TextOptions{.text = "Welcome", .font = "", .size = 20});
    title.x = 160;
    title.y = 40;
    auto& b = view.insert(std::make_unique<Button>(
        rt, ButtonOptions{.id = "go",
                          .defaultFile = "test/go.png",
                          .width = 120,
                          .height = 40,
                          .label = "Go",
                          .onRelease = [this](const ButtonEvent&) { log.push_back("go"); }}));
    b.x = 160;
    b.y = 300;
  }
};

// Starts each test with the Menu scene already on screen. The order of the members matters: they
// are destroyed from the last to the first, so the driver goes before the runtime it refers to,
// and the log and the owner token outlive the runtime whose scene and listeners use them.
struct DriverTest : ::testing::Test {
  engine::LifeToken test;  // owns the listeners the test registers
  std::vector<std::string> log;
  ::test::Headless rt;
  Automation driver{*rt};
  void SetUp() override {
    rt->scenes().define("Menu", [this] { return std::make_unique<Menu>(*rt, log); });
    rt->scenes().gotoScene("Menu");
    rt->advance(20);  // the change is applied within the next frame
  }
  json run(const json& cmd) { return driver.handle(cmd); }
};

TEST_F(DriverTest, BadCommandsGetAClearErrorAndTheDriverGoesOn) {
  // Each row pairs a command line with words its error must contain. Some lines are wrong in form;
  // others are well formed but ask for something the fresh menu does not have, such as an open
  // alert, a photo picker, a playing video or a focused field.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "malformed"},
      {"[1,2]", "JSON object"},
      {R"({"ms":5})", "\"op\""},
      {R"({"op":"fly"})", "unknown op \"fly\""},
      {R"({"op":"advance"})", "\"ms\""},
      {R"({"op":"advance","ms":-1})", "between"},
      {R"({"op":"touch","phase":"hover","id":1,"x":1,"y":1})", "phase"},
      {R"({"op":"drag","from":[1],"to":[2,2]})", "[x, y]"},
      {R"({"op":"alert.press","index":1})", "no alert"},
      {R"({"op":"key","name":"return"})", "keyboard focus"},
      {R"({"op":"clock","local":"2024-02-30T10:00:00"})", "YYYY"},
      {R"({"op":"library","file":null})", "no photo picker"},
      {R"({"op":"ads.close"})", "no video"},
      {R"({"op":"ads.fill","on":"yes"})", "\"on\""},
      {R"({"op":"find"})", "\"text\" or \"image\""},
  };
  for (const auto& [line, words] : cases) {
    const json answer = json::parse(driver.handleLine(line));
    EXPECT_FALSE(answer["ok"].get<bool>()) << line;
    EXPECT_NE(answer.value("error", "").find(words), std::string::npos)
        << line << " -> " << answer.dump();
  }
  // A good command after all the bad ones shows that none of them left the driver stuck.
  EXPECT_TRUE(run({{"op", "scene"}})["ok"].get<bool>());
}

TEST_F(DriverTest, FindThenTapAButtonByItsBounds) {
  const json found = run({{"op", "find"}, {"text", "Go"}});
  // Stops the test here if nothing was found, since the next line indexes the first match.
  ASSERT_EQ(found["matches"].size(), 1u);
  const json b = found["matches"][0]["bounds"];
  // Bounds are [x, y, width, height] from the top left corner, so the middle is x + w/2 and y +
  // h/2.
  run({{"op", "tap"},
       {"x", b[0].get<double>() + b[2].get<double>() / 2},
       {"y", b[1].get<double>() + b[3].get<double>() / 2}});
  EXPECT_EQ(log, (std::vector<std::string>{"go"}));
  // The button's file is test/go.png, so an image is found by a part of its path.
  EXPECT_EQ(run({{"op", "find"}, {"image", "go.png"}})["matches"].size(), 1u);
  EXPECT_TRUE(run({{"op", "find"}, {"text", "Nowhere"}})["matches"].empty());
  EXPECT_EQ(run({{"op", "scene"}}), (json{{"ok", true}, {"scene", "Menu"}, {"overlay", nullptr}}));
}

TEST_F(DriverTest, TreeDescribesEveryObject) {
  const json t = run({{"op", "tree"}})["tree"];
  std::vector<json> all;
  // A std::function rather than auto, because the lambda has to call itself by name.
  std::function<void(const json&)> walk = [&](const json& n) {
    all.push_back(n);
    for (const auto& c : n.value("children", json::array())) walk(c);
  };
  walk(t);
  auto button =
      std::find_if(all.begin(), all.end(), [](const json& n) { return n.value("id", "") == "go"; });
  ASSERT_NE(button, all.end());
  EXPECT_EQ((*button)["type"], "button");
  for (const char* key : {"bounds", "alpha", "visible", "xScale", "yScale", "rotation"})
    EXPECT_TRUE(button->contains(key)) << key;
  EXPECT_NE(std::find_if(all.begin(), all.end(),
                         [](const json& n) { return n.value("text", "") == "Welcome"; }),
            all.end());
}

TEST_F(DriverTest, AlertsVideosPushAndAnalyticsThroughTheDriver) {
  int pressed = 0;
  rt->native().showAlert(
      {"Sure?", "Really", {"No", "Yes"}}, [&](int i) { pressed = i; }, test.owner());
  EXPECT_EQ(run({{"op", "alert"}})["alert"],
            (json{{"title", "Sure?"}, {"message", "Really"}, {"buttons", {"No", "Yes"}}}));
  // Buttons count from 1, so 3 is past the end of two. The refusal must leave the alert open, or
  // the press of 2 below would find nothing to answer.
  EXPECT_FALSE(run({{"op", "alert.press"}, {"index", 3}})["ok"].get<bool>());
  run({{"op", "alert.press"}, {"index", 2}});
  EXPECT_EQ(pressed, 2);

  rt->ads().init("k", "rewardedVideo", {}, test.owner());
  // The video asked for by init is expected to be loaded by 1600 ms of virtual time; show comes
  // after that.
  run({{"op", "advance"}, {"ms", 1600}});
  EXPECT_EQ(run({{"op", "ads.state"}})["loaded"], true);
  rt->ads().show("rewardedVideo");
  EXPECT_EQ(run({{"op", "ads.state"}})["showing"], true);
  EXPECT_TRUE(run({{"op", "ads.close"}})["ok"].get<bool>());

  std::string got;
  rt->push().init(
      "app", "sender",
      [&](const std::string& m, const std::optional<json>& d, bool) {
        got = m + (d ? d->dump() : "-");
      },
      test.owner());
  run({{"op", "push"}, {"message", "hi"}, {"data", {{"k", 1}}}});
  // The message and the compact dump of its data are joined, so one comparison covers both; a push
  // without data would end in "-".
  EXPECT_EQ(got, "hi{\"k\":1}");

  rt->analytics().logEvent("userAction", "Play");
  EXPECT_EQ(run({{"op", "analytics"}})["events"],
            (json::array({{{"category", "userAction"}, {"action", "Play"}}})));
}

TEST_F(DriverTest, ClockSetsTheWallTimeWhichThenRunsOnWithVirtualTime) {
  run({{"op", "clock"}, {"local", "2024-06-01T11:59:50"}});
  run({{"op", "advance"}, {"ms", 15000}});
  const std::tm t = rt->clock().localTime();
  // 11:59:50 plus 15 s is 12:00:05; one second less is accepted because the advance moves in
  // frames.
  EXPECT_EQ(t.tm_hour, 12);
  EXPECT_EQ(t.tm_min, 0);
  EXPECT_GE(t.tm_sec, 4);
}

TEST_F(DriverTest, PickerAnsweredWithAFileOrCancelled) {
  std::vector<std::string> got;
  auto record = [&](std::optional<std::filesystem::path> p) {
    got.push_back(p ? p->filename().string() : "none");
  };
  const auto file = rt.root / "me.png";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // picker is answered. One letter is enough, as just the path's name is checked.
  std::ofstream(file) << "x";
  rt->native().pickPhoto(record, test.owner());
  // Neither this refusal nor the one for the missing file may close the picker: the good answer
  // after them must still reach the callback.
  EXPECT_FALSE(run({{"op", "camera"}, {"file", file.string()}})["ok"].get<bool>())
      << "the library is open, not the camera";
  EXPECT_FALSE(
      run({{"op", "library"}, {"file", (rt.root / "nope.png").string()}})["ok"].get<bool>());
  run({{"op", "library"}, {"file", file.string()}});
  rt->native().takePhoto(record, test.owner());
  // A null file is the player cancelling; the callback gets an empty optional and records "none".
  run({{"op", "camera"}, {"file", nullptr}});
  EXPECT_EQ(got, (std::vector<std::string>{"me.png", "none"}));
}

TEST_F(DriverTest, ShareSheetAndBrowserAndGallery) {
  std::string action;
  rt->native().share(
      {"twitter", "m", {"http://x.invalid/1"}}, [&](const std::string& a) { action = a; },
      test.owner());
  EXPECT_EQ(run({{"op", "share"}})["share"]["service"], "twitter");
  // Finishing closes the sheet, so the next share query gives null, and the link shared is then
  // listed among the browser's addresses.
  run({{"op", "share.finish"}, {"action", "opened"}});
  EXPECT_EQ(action, "opened");
  EXPECT_EQ(run({{"op", "share"}})["share"], nullptr);
  EXPECT_EQ(run({{"op", "browser"}})["urls"], (json::array({"http://x.invalid/1"})));
  EXPECT_TRUE(run({{"op", "gallery"}})["files"].empty());
}

TEST_F(DriverTest, ScreenshotIsAPng) {
  const auto png = rt.root / "shot.png";
  ASSERT_TRUE(run({{"op", "screenshot"}, {"path", png.string()}})["ok"].get<bool>());
  std::ifstream in(png, std::ios::binary);
  char sig[4] = {};
  in.read(sig, 4);
  // A PNG begins with a non-letter byte followed by the letters PNG, hence the skip of one. The
  // zeroed buffer makes a short read fail the comparison.
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

// The shipped binary, driven as a test harness would drive it.
std::filesystem::path pailpopBinary() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Climbs from the test's own file to the build root: /b/tests/engine/t gives /b, then
  // /b/app/pailpop. If the link cannot be read, the result is the relative path app/pailpop.
  return self.parent_path().parent_path().parent_path() / "app" / "pailpop";
}

// Runs the binary headless on the driver with `input` on stdin; returns its stdout lines.
std::vector<std::string> drive(const std::filesystem::path& docs, const std::string& input,
                               std::vector<std::string> extra = {}, int* exitCode = nullptr) {
  // Files instead of pipes: the child can write any amount without waiting for this side to read.
  // They lie beside the run folder, not in it, so that folder can be wiped between runs.
  const auto in = docs / "in.txt", out = docs / "out.txt";
  std::ofstream(in) << input;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto bin = pailpopBinary();
  std::vector<std::string> args = {bin.string(), "--headless", "--automation", "--documents",
                                   (docs / "run").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  // The pointers lead into the strings of args, so args must be complete by now; adding to it
  // later could move them. The list ends with a null, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  std::vector<std::string> lines;
  // posix_spawn returns an error number rather than setting -1. On failure the caller gets no
  // lines, and its exitCode keeps the value it had.
  if (posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) return lines;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  // Blocks until the child has ended, so the output file is complete when it is read below.
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream got(out);
  for (std::string line; std::getline(got, line);) lines.push_back(line);
  return lines;
}

TEST(DriverProcess, MalformedLinesAreAnsweredAndTheAppKeepsRunning) {
  if (!std::filesystem::exists(pailpopBinary()))
    GTEST_SKIP() << "pailpop not built at " << pailpopBinary();
  const ::test::TempDir docsDir("proc");
  const auto& docs = docsDir.path();
  int code = -1;
  const auto lines = drive(docs,
                           "{\"op\":\"advance\",\"ms\":100}\n"
                           "this is not json\n"
                           "{\"op\":\"nope\"}\n"
                           "{\"op\":\"scene\"}\n"
                           "{\"op\":\"quit\"}\n"
                           "{\"op\":\"scene\"}\n",
                           {"--seed", "1"}, &code);
  EXPECT_EQ(code, 0);
  std::vector<json> answers;
  for (const auto& line : lines) {
    // Parsing without exceptions turns a stray log line into a discarded value, so the failure can
    // show the line itself.
    json j = json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << "stdout carries only JSON lines: " << line;
    answers.push_back(j);
  }
  // Six lines go in, and the scene command after quit must get no answer. The count also keeps the
  // indexes below in range.
  ASSERT_EQ(answers.size(), 5u) << "one answer per line up to quit";
  EXPECT_TRUE(answers[0]["ok"].get<bool>());
  EXPECT_FALSE(answers[1]["ok"].get<bool>());
  EXPECT_FALSE(answers[2]["ok"].get<bool>());
  EXPECT_TRUE(answers[3]["ok"].get<bool>());
  EXPECT_TRUE(answers[3].contains("scene"));
  EXPECT_TRUE(answers[4]["ok"].get<bool>());
}

TEST(DriverProcess, SameSeedAndCommandsRepeatExactly) {
  if (!std::filesystem::exists(pailpopBinary()))
    GTEST_SKIP() << "pailpop not built at " << pailpopBinary();
  const ::test::TempDir docsDir("repeat");
  const auto& docs = docsDir.path();
  // Every server address points at a closed port, so no outside service changes the run.
  json settings =
      json::parse(std::ifstream(std::filesystem::path(PAILPOP_RESOURCES_DIR) / "settings.json"));
  for (const char* key : {"BASE_URL", "PHOTO_BASE_URL", "SITE_URL"})
    settings[key] = "http://127.0.0.1:9/";
  settings["PROBE_PORT"] = 9;
  std::ofstream(docs / "settings.json") << settings.dump();
  const std::string script =
      "{\"op\":\"advance\",\"ms\":4000}\n{\"op\":\"tap\",\"x\":160,\"y\":300}\n"
      "{\"op\":\"advance\",\"ms\":500}\n{\"op\":\"scene\"}\n{\"op\":\"tree\"}\n{\"op\":\"quit\"}\n";
  std::vector<std::vector<std::string>> runs;
  for (int i = 0; i < 2; ++i) {
    // Whatever the first run saved would otherwise be the second one's starting state.
    std::filesystem::remove_all(docs / "run");
    runs.push_back(
        drive(docs, script, {"--seed", "5", "--settings", (docs / "settings.json").string()}));
  }
  // Without this count two runs that both failed to start would compare equal, being empty.
  ASSERT_EQ(runs[0].size(), 6u);
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
