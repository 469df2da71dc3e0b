// Frame cost of a full-screen scene of 40 images and 20 texts in headless mode, with the game's
// own art: the median time per frame. Texts are rasterised once and kept until they change;
// images are decoded once per file. The counters show both caches at work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "bench_support.h"

namespace {

using namespace engine;

constexpr int kPixelW = 640, kPixelH = 1136;  // the 640 x 1136 phone

std::vector<std::string> manifestImages() {
  std::vector<std::string> out;
  std::ifstream in(std::filesystem::path(PAILPOP_RESOURCES_DIR) / "MANIFEST.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.ends_with(".png") || line.ends_with(".jpg")) out.push_back(line);
  }
  return out;
}

struct Scene {
  explicit Scene(bench::Headless& h) {
    const std::vector<std::string> files = manifestImages();
    const double W = h.content.width, H = h.content.height;
    // A background over the whole content area, then 39 pictures in a grid, every third file
    // used twice at another size (loaded once all the same).
    auto& bg = h.stage->add<Image>(
        *h.assets, ImageOptions{.path = "graphics/bg.jpg", .width = W, .height = H});
    bg.x = W / 2;
    bg.y = H / 2;
    for (int i = 0; i < 39; ++i) {
      const std::string& path = files[(i % 26) + 1];
      const double size = 30 + (i % 3) * 12;
      auto& img =
          h.stage->add<Image>(*h.assets, ImageOptions{.path = path, .width = size, .height = size});
      img.x = 24 + (i % 6) * 54;
      img.y = 30 + (i / 6) * 62;
    }
    for (int i = 0; i < 20; ++i) {
      auto& t = h.stage->add<Text>(
          *h.assets, TextOptions{.text = i == 0 ? "x 0" : "Label number " + std::to_string(i),
                                 .font = "GillSans-Bold",
                                 .size = 14.0 + i % 4 * 3,
                                 .color = {255, 255, 255, 255}});
      t.x = 80 + (i % 2) * 160;
      t.y = 20 + i * (H - 40) / 20;
      texts.push_back(&t);
    }
  }
  std::vector<Text*> texts;
};

void run(benchmark::State& state, bool counterChanges) {
  bench::Headless h(kPixelW, kPixelH, PAILPOP_RESOURCES_DIR,
                    std::filesystem::temp_directory_path() / "pailpop-frame-cost");
  Scene scene(h);
  h.renderer->renderFrame(*h.stage);  // first frame: loads and rasterises everything
  std::vector<double> frameMs;
  int coins = 0;
  for (auto _ : state) {
    if (counterChanges) scene.texts[0]->setText("x " + std::to_string(coins += 9));
    const auto t0 = std::chrono::steady_clock::now();
    h.renderer->renderFrame(*h.stage);
    frameMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(frameMs.begin(), frameMs.end());
  const RenderStats st = h.renderer->stats();
  state.counters["median_ms"] = frameMs.empty() ? 0 : frameMs[frameMs.size() / 2];
  state.counters["image_loads"] = static_cast<double>(st.imageLoads);
  state.counters["text_renders"] = static_cast<double>(st.textRenders);
  state.counters["frames"] = static_cast<double>(st.frames);
}

void BM_FrameCost_Static(benchmark::State& state) { run(state, false); }

// The photo placement screen: a photo under a frame in a group clipped by a mask image, moved
// every frame as a finger would. Masks are composited in software, so this is the dearer case.
void BM_FrameCost_MaskedPhoto(benchmark::State& state) {
  bench::Headless h(kPixelW, kPixelH, PAILPOP_RESOURCES_DIR,
                    std::filesystem::temp_directory_path() / "pailpop-frame-cost");
  const double W = h.content.width, H = h.content.height;
  auto& bg = h.stage->add<Image>(
      *h.assets,
      ImageOptions{.path = "frothify/graphics/CapturePhotoBG@2.jpg", .width = W, .height = H});
  bg.x = W / 2;
  bg.y = H / 2;
  auto& composite = h.stage->add<Group>();
  auto& photo = composite.add<Image>(
      *h.assets, ImageOptions{.path = "graphics/bg.jpg", .width = 320, .height = 480});
  auto mask = std::make_unique<Image>(
      *h.assets,
      ImageOptions{.path = "frothify/graphics/capturemask.jpg", .width = 320, .height = 320});
  mask->x = W / 2;
  mask->y = H / 2;
  composite.setMask(std::move(mask));
  std::vector<double> frameMs;
  int i = 0;
  for (auto _ : state) {
    photo.x = W / 2 + (i % 40) - 20;
    photo.y = H / 2 + (i % 30) - 15;
    photo.rotation = i % 360;
    ++i;
    const auto t0 = std::chrono::steady_clock::now();
    h.renderer->renderFrame(*h.stage);
    frameMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(frameMs.begin(), frameMs.end());
  state.counters["median_ms"] = frameMs.empty() ? 0 : frameMs[frameMs.size() / 2];
}
BENCHMARK(BM_FrameCost_MaskedPhoto)->Unit(benchmark::kMillisecond)->MinTime(1.0);
void BM_FrameCost_CounterChanging(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_FrameCost_Static)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FrameCost_CounterChanging)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  engine::bench::printMachine();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "pailpop-frame-cost", ec);
  return 0;
}
