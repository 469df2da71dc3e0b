// Start-up to the first rendered frame, headless (target: under 150 ms), and the peak resident
// memory of a headless run.
//  - BM_RuntimeFirstFrame: in-process, the runtime built and one frame of a small scene drawn.
//  - BM_GameFirstFrame: the shipped `pailpop --headless --automation` process, from spawn until
//    it answers a one-frame advance (the game's start-up and its first frame), then quit;
//    counters give the child's peak resident memory (after a further 10 s of virtual play, which
//    takes it through the loading screen to the main menu), on the default device and on the
//    1080x1920 one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/display/Objects.h"
#include "engine/scene/Scene.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& tag) {
  auto d =
      fs::temp_directory_path() / ("pailpop-startup-" + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

struct Title : engine::Scene {
  engine::Runtime& rt;
  explicit Title(engine::Runtime& r) : rt(r) {}
  void create(engine::Group& view, const engine::SceneParams&) override {
    auto& bg =
        view.add<engine::RectShape>(320, 480, engine::ShapeStyle{.fill = {90, 160, 220, 255}});
    bg.x = 160;
    bg.y = 240;
    auto& t = view.add<engine::Text>(
        rt.assets(), engine::TextOptions{.text = "Pailpop", .font = "", .size = 40});
    t.x = 160;
    t.y = 200;
  }
};

void BM_RuntimeFirstFrame(benchmark::State& state) {
  const fs::path docs = scratch("rt");
  for (auto _ : state) {
    engine::RuntimeOptions o;
    o.device = *engine::findDeviceProfile("iphone5");
    o.headless = true;
    o.documents = docs;
    o.seed = 1;
    engine::Runtime rt(o);
    rt.scenes().define("Title", [&rt] { return std::make_unique<Title>(rt); });
    rt.scenes().gotoScene("Title");
    rt.step(1000.0 / 60);
    benchmark::DoNotOptimize(&rt);
  }
  fs::remove_all(docs);
}
BENCHMARK(BM_RuntimeFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

fs::path pailpopBinary() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path().parent_path() / "app" /
         "pailpop";
}

// Runs the binary with `commands` on stdin; returns the seconds until its first answer and
// fills the child's peak resident set in KiB.
double runGame(const fs::path& bin, const fs::path& docs, const std::string& device,
               const std::string& commands, long& maxRssKb) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<std::string> args = {
      bin.string(), "--headless", "--automation", "--documents", docs.string(), "--seed", "1"};
  if (!device.empty()) {
    args.push_back("--device");
    args.push_back(device);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  if (rc != 0) return -1;
  const std::string first = "{\"op\":\"advance\",\"ms\":16.7}\n";
  (void)!write(in[1], first.data(), first.size());
  char ch = 0;
  while (read(out[0], &ch, 1) == 1 && ch != '\n') {
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string rest = commands + "{\"op\":\"quit\"}\n";
  (void)!write(in[1], rest.data(), rest.size());
  close(in[1]);
  while (read(out[0], &ch, 1) == 1) {
  }
  close(out[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  maxRssKb = ru.ru_maxrss;
  return secs;
}

// `device` empty: the simulator's default device.
void BM_GameFirstFrame(benchmark::State& state, const std::string& device) {
  const fs::path bin = pailpopBinary();
  if (!fs::exists(bin)) {
    state.SkipWithError("pailpop is not built beside the benchmarks");
    return;
  }
  long peak = 0;
  for (auto _ : state) {
    const fs::path docs = scratch("game");
    long rss = 0;
    const double secs = runGame(bin, docs, device, "", rss);
    state.SetIterationTime(secs);
    peak = std::max(peak, rss);
    fs::remove_all(docs);
  }
  state.counters["peak_rss_MiB_startup"] = peak / 1024.0;
  // A longer headless run: the loading screen, the menu and 10 s of virtual play.
  const fs::path docs = scratch("long");
  long rss = 0;
  runGame(bin, docs, device, "{\"op\":\"advance\",\"ms\":10000}\n", rss);
  fs::remove_all(docs);
  state.counters["peak_rss_MiB_10s"] = rss / 1024.0;
}
BENCHMARK_CAPTURE(BM_GameFirstFrame, default_device, std::string())
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
// The largest screen: the most pixels in every resampled picture and in the screen itself.
BENCHMARK_CAPTURE(BM_GameFirstFrame, android_fhd, std::string("android-fhd"))
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
