// Frame cost of the milking round: one whole frame of the headless runtime (input, timers,
// tweens, removal sweep, software render) while four fingers pull four teats of a cow, against
// the same round with no finger down.
#include <benchmark/benchmark.h>

#include <cmath>

#include "app/game/CoinOffer.h"
#include "app/game/GameScene.h"
#include "app/game/RoundModel.h"
#include "app/game/TeatGrip.h"
#include "bench_support.h"
#include "engine/input/Input.h"

namespace {

// In a round on cow1, entered from the main menu.
struct RoundBench {
  RoundBench() {
    rt->scenes().define("GameScene",
                        [this] { return std::make_unique<app::GameScene>(*app, catalogue); });
    app->constants.currentStagePlayed = "cow1";
    rt->scenes().gotoScene("GameScene");
    rt->advance(500);
    scene = dynamic_cast<app::GameScene*>(rt->scenes().find("GameScene"));
  }
  // Declared before the game, so that it outlives the round that reads it.
  app::AnimalTemplate catalogue{[](long long, long long) { return 150; }};
  app::bench::LaunchedGame game{"round"};
  engine::Runtime* rt = game.rt.get();
  app::App* app = game.app.get();
  app::GameScene* scene = nullptr;
};

void BM_RoundFrameFourFingersPulling(benchmark::State& state) {
  RoundBench b;
  if (!b.scene) {
    state.SkipWithError("the round was not built");
    return;
  }
  engine::Point start[4];
  double h[4];
  for (int n = 1; n <= 4; ++n) {
    const engine::Rect r = b.scene->grip().bounds(n);
    start[n - 1] = {r.x + r.w / 2, r.y + r.h * 0.2};
    h[n - 1] = b.scene->model().animal().teats[n - 1].h;
    b.rt->input().touch(engine::TouchPhase::Began, n, start[n - 1]);
  }
  long frame = 0;
  for (auto _ : state) {
    // Each finger pulls down and back, short of full stretch, out of step with the others, so
    // every frame stretches four teats and the round never ends.
    for (int n = 0; n < 4; ++n) {
      const double phase = std::sin((frame + 7 * n) * 0.2);
      b.rt->input().touch(engine::TouchPhase::Moved, n + 1,
                          {start[n].x, start[n].y + (0.25 + 0.25 * phase) * h[n]});
    }
    b.rt->step(1000.0 / 60);
    ++frame;
  }
  if (!b.scene->model().running() || b.scene->grip().fingers() != 4)
    state.SkipWithError("the pull broke off");
  state.SetLabel("cow1, 4 fingers, content 320x568");
}
BENCHMARK(BM_RoundFrameFourFingersPulling)->Unit(benchmark::kMicrosecond);

void BM_RoundFrameNoFinger(benchmark::State& state) {
  RoundBench b;
  for (auto _ : state) b.rt->step(1000.0 / 60);
  state.SetLabel("cow1, no finger, content 320x568");
}
BENCHMARK(BM_RoundFrameNoFinger)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
