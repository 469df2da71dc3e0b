// Cost of the level select, the busiest menu: building it afresh (what a world purchase does
// through "refresh") and one whole headless frame while its balance counts up after a round.
#include <benchmark/benchmark.h>

#include "app/menus/LevelSelectScene.h"
#include "bench_support.h"

namespace {

// At the main menu with the first launch's overlays closed.
struct MenuBench : app::bench::LaunchedGame {
  MenuBench() : LaunchedGame("menus") {
    while (rt->scenes().overlayName()) {
      rt->scenes().hideOverlay();
      rt->advance(100);
    }
  }
  app::LevelSelectScene* levelSelect() {
    return dynamic_cast<app::LevelSelectScene*>(rt->scenes().find("LevelSelectScene"));
  }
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
