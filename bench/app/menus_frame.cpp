// Cost of the level select, the busiest menu: building it afresh (what a world purchase does
// through "refresh") and one whole headless frame while its balance counts up after a round.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "app/menus/LevelSelectScene.h"
#include "engine/core/Runtime.h"
#include "engine/scene/Scene.h"

namespace {

struct MenuBench {
  MenuBench() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pailpop-bench-menus-XXXXXX").string();
    docs = mkdtemp(pattern.data());
    engine::RuntimeOptions opts;
    opts.device = {.name = "bench",
                   .pixelWidth = 640,
                   .pixelHeight = 1136,
                   .platformName = "Android",
                   .platformVersion = "9",
                   .model = "Bench"};
    opts.documents = docs;
    opts.seed = 3;
    opts.headless = true;
    rt = std::make_unique<engine::Runtime>(std::move(opts));
    app = app::launch(*rt);
    for (int i = 0; i < 60 && rt->scenes().currentSceneName() != "MainMenuScene"; ++i)
      rt->advance(250);
    while (rt->scenes().overlayName()) {
      rt->scenes().hideOverlay();
      rt->advance(100);
    }
  }
  ~MenuBench() {
    app.reset();
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
  }
  app::LevelSelectScene* levelSelect() {
    return dynamic_cast<app::LevelSelectScene*>(rt->scenes().find("LevelSelectScene"));
  }
  std::filesystem::path docs;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<app::App> app;
};

void BM_LevelSelectBuild(benchmark::State& state) {
  MenuBench b;
  for (auto _ : state) {
    b.rt->scenes().gotoScene("LevelSelectScene");
    b.rt->step(1000.0 / 60);
    state.PauseTiming();
    b.rt->scenes().gotoScene("MainMenuScene");
    b.rt->scenes().removeScene("LevelSelectScene");
    b.rt->step(1000.0 / 60);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LevelSelectBuild)->Unit(benchmark::kMillisecond);

void BM_LevelSelectFrameCountingUp(benchmark::State& state) {
  MenuBench b;
  b.rt->scenes().gotoScene("LevelSelectScene");
  b.rt->advance(500);
  auto* scene = b.levelSelect();
  if (!scene) {
    state.SkipWithError("the level select was not built");
    return;
  }
  b.app->user.giveUserCoins(1000000);
  for (auto _ : state) {
    // A count-up of a million coins lasts far longer than any run of this loop.
    if (!scene->countUpRunning()) scene->updateCoinsAnim(1000000);
    b.rt->step(1000.0 / 60);
  }
}
BENCHMARK(BM_LevelSelectFrameCountingUp)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
