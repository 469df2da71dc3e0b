// Sprite throughput: N images in groups, moving every frame, drawn through the display tree,
// against a plain SDL_Renderer loop drawing the same N sprites with the same texture on the same
// software renderer. Target: ours at most 1.1x the plain loop at N = 5000.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdio>
#include <random>

#include "bench_support.h"

namespace {

using namespace engine;

constexpr int kPixelW = 640, kPixelH = 960;  // content 320 x 480 at two pixels per unit
constexpr int kPerGroup = 100;
constexpr double kBunnyW = 26, kBunnyH = 37;

struct Bunny {
  double x, y, vx, vy;
};

std::filesystem::path resourcesDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("pailpop-bunnymark-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    // A bunny-sized sprite with transparent corners, in its high-resolution file so that both
    // loops blit it unscaled.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 52, 74, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x) {
        auto* p = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch + 4 * x;
        const bool corner = (x < 6 || x > 45) && (y < 6 || y > 67);
        p[0] = 240;
        p[1] = 240;
        p[2] = 250;
        p[3] = corner ? 0 : 255;
      }
    IMG_SavePNG(s, (d / "bunny.png").c_str());
    IMG_SavePNG(s, (d / "bunny@2x.png").c_str());
    SDL_FreeSurface(s);
    return d;
  }();
  return dir;
}

std::vector<Bunny> makeBunnies(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> px(0, 320 - kBunnyW), py(0, 480 - kBunnyH), v(-2, 2);
  std::vector<Bunny> out(n);
  for (Bunny& b : out) b = {px(rng), py(rng), v(rng), v(rng)};
  return out;
}

void step(Bunny& b) {
  b.x += b.vx;
  b.y += b.vy;
  if (b.x < 0 || b.x > 320 - kBunnyW) b.vx = -b.vx;
  if (b.y < 0 || b.y > 480 - kBunnyH) b.vy = -b.vy;
}

void BM_DisplayTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::Headless h(kPixelW, kPixelH, resourcesDir(), resourcesDir() / "home");
  std::vector<Bunny> bunnies = makeBunnies(n);
  std::vector<Image*> images;
  for (int i = 0; i < n; i += kPerGroup) {
    auto& g = h.stage->add<Group>();
    for (int k = i; k < std::min(n, i + kPerGroup); ++k) {
      auto& img = g.add<Image>(*h.assets, ImageOptions{.path = "bunny.png"});
      img.setReferencePoint(RefPoint::TopLeft);
      images.push_back(&img);
    }
  }
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      step(bunnies[i]);
      images[i]->x = bunnies[i].x;
      images[i]->y = bunnies[i].y;
    }
    h.renderer->renderFrame(*h.stage);
  }
  state.counters["sprites"] = n;
}

void BM_PlainSdl(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bench::Headless h(kPixelW, kPixelH, resourcesDir(), resourcesDir() / "home");
  SDL_Renderer* r = h.renderer->sdl();
  SDL_Texture* tex = IMG_LoadTexture(r, (resourcesDir() / "bunny@2x.png").c_str());
  SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  std::vector<Bunny> bunnies = makeBunnies(n);
  const double s = h.content.pixelScale;
  for (auto _ : state) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    for (Bunny& b : bunnies) {
      step(b);
      const SDL_FRect dst{float(b.x * s), float(b.y * s), float(kBunnyW * s), float(kBunnyH * s)};
      SDL_RenderCopyF(r, tex, nullptr, &dst);
    }
    SDL_RenderPresent(r);
  }
  SDL_DestroyTexture(tex);
  state.counters["sprites"] = n;
}

BENCHMARK(BM_DisplayTree)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5);
BENCHMARK(BM_PlainSdl)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
  // The two loops' repetitions take turns, so that a spell of load falls on both alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  engine::bench::printMachine();
  engine::bench::RecordingReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  for (int n : {1000, 5000}) {
    const std::string ours = "BM_DisplayTree/" + std::to_string(n);
    const std::string plain = "BM_PlainSdl/" + std::to_string(n);
    if (rep.timeNs.count(ours) && rep.timeNs.count(plain))
      std::printf(
          "N=%d: display tree %.3f ms/frame, plain SDL loop %.3f ms/frame (processor time, the "
          "lowest "
          "of the repetitions), ratio %.3f (target <= 1.10 at N=5000)\n",
          n, rep.timeNs[ours], rep.timeNs[plain], rep.timeNs[ours] / rep.timeNs[plain]);
  }
  std::error_code ec;
  std::filesystem::remove_all(resourcesDir(), ec);
  benchmark::Shutdown();
  return 0;
}
