// Frame cost of the milking round: one whole frame of the headless runtime (input, timers,
// tweens, removal sweep, software render) while four fingers pull four teats of a cow, against
// the same round with no finger down.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/App.h"
#include "app/core/Start.h"
#include "app/game/GameScene.h"
#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/scene/Scene.h"

namespace {

struct RoundBench {
  RoundBench() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pailpop-bench-XXXXXX").string();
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
    catalogue = std::make_unique<app::AnimalTemplate>([](long long, long long) { return 150; });
    rt->scenes().define("GameScene",
                        [this] { return std::make_unique<app::GameScene>(*app, *catalogue); });
    app->constants.CURRENT_STAGE_PLAYED = "cow1";
    rt->scenes().gotoScene("GameScene");
    rt->advance(500);
    scene = dynamic_cast<app::GameScene*>(rt->scenes().find("GameScene"));
  }
  ~RoundBench() {
    app.reset();
    rt.reset();
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
  }
  std::filesystem::path docs;
  std::unique_ptr<engine::Runtime> rt;
  std::shared_ptr<app::App> app;
  std::unique_ptr<app::AnimalTemplate> catalogue;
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
    const engine::Rect r = b.scene->teatBounds(n);
    start[n - 1] = {r.x + r.w / 2, r.y + r.h * 0.2};
    h[n - 1] = b.scene->currentAnimal().teats[n - 1].h;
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
  if (!b.scene->gameIsRunning() || b.scene->fingerMarkers() != 4)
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
