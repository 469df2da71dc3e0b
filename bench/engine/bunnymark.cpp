// Sprite throughput: N images in groups, moving every frame, drawn through the display tree,
// against a plain SDL_Renderer loop drawing the same N sprites with the same texture on the same
// software renderer. Target: ours at most 1.1x the plain loop at N = 5000. Run with
// --benchmark_filter=5000 for that figure alone; --turns=N sets the side-by-side run's length.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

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

// The display tree: N images in groups of kPerGroup, moved every frame.
struct TreeLoop {
  explicit TreeLoop(int n)
      : h(kPixelW, kPixelH, resourcesDir(), resourcesDir() / "home"), bunnies(makeBunnies(n)) {
    for (int i = 0; i < n; i += kPerGroup) {
      auto& g = h.stage->add<Group>();
      for (int k = i; k < std::min(n, i + kPerGroup); ++k) {
        auto& img = g.add<Image>(*h.assets, ImageOptions{.path = "bunny.png"});
        img.setReferencePoint(RefPoint::TopLeft);
        images.push_back(&img);
      }
    }
  }
  void frame() {
    for (std::size_t i = 0; i < bunnies.size(); ++i) {
      step(bunnies[i]);
      images[i]->x = bunnies[i].x;
      images[i]->y = bunnies[i].y;
    }
    h.renderer->renderFrame(*h.stage);
  }
  bench::Headless h;
  std::vector<Bunny> bunnies;
  std::vector<Image*> images;
};

// The same sprites with the same texture straight through the same kind of SDL_Renderer.
struct PlainLoop {
  explicit PlainLoop(int n)
      : h(kPixelW, kPixelH, resourcesDir(), resourcesDir() / "home"),
        r(h.renderer->sdl()),
        tex(IMG_LoadTexture(r, (resourcesDir() / "bunny@2x.png").c_str())),
        bunnies(makeBunnies(n)),
        scale(h.content.pixelScale) {
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
  }
  ~PlainLoop() { SDL_DestroyTexture(tex); }
  PlainLoop(const PlainLoop&) = delete;
  PlainLoop& operator=(const PlainLoop&) = delete;
  void frame() {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    for (Bunny& b : bunnies) {
      step(b);
      const SDL_FRect dst{float(b.x * scale), float(b.y * scale), float(kBunnyW * scale),
                          float(kBunnyH * scale)};
      SDL_RenderCopyF(r, tex, nullptr, &dst);
    }
    SDL_RenderPresent(r);
  }
  bench::Headless h;
  SDL_Renderer* r;
  SDL_Texture* tex;
  std::vector<Bunny> bunnies;
  double scale;
};

void BM_DisplayTree(benchmark::State& state) {
  TreeLoop loop(static_cast<int>(state.range(0)));
  for (auto _ : state) loop.frame();
  state.counters["sprites"] = static_cast<double>(state.range(0));
}

void BM_PlainSdl(benchmark::State& state) {
  PlainLoop loop(static_cast<int>(state.range(0)));
  for (auto _ : state) loop.frame();
  state.counters["sprites"] = static_cast<double>(state.range(0));
}

double processorMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Both loops built side by side and run in short turns, each turn's processor time taken
// alone: a spell of load on the machine (another build's cache and memory traffic, a slower
// clock) falls on both loops of a turn alike, so the turns' ratios scatter far less than
// benchmarks run a second or more apart.
void inTurns(int n, int turns, int framesPerTurn) {
  TreeLoop tree(n);
  PlainLoop plain(n);
  for (int i = 0; i < 3; ++i) tree.frame(), plain.frame();  // pictures made, caches warm
  auto timed = [framesPerTurn](auto& loop) {
    const double t0 = processorMs();
    for (int i = 0; i < framesPerTurn; ++i) loop.frame();
    return processorMs() - t0;
  };
  std::vector<double> ratios;
  double treeMs = 0, plainMs = 0;
  for (int t = 0; t < turns; ++t) {
    double a = 0, b = 0;
    if (t % 2 == 0) {  // each goes first in half the turns
      a = timed(tree);
      b = timed(plain);
    } else {
      b = timed(plain);
      a = timed(tree);
    }
    treeMs += a;
    plainMs += b;
    ratios.push_back(a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  auto at = [&](double q) { return ratios[static_cast<std::size_t>(q * (ratios.size() - 1))]; };
  const double frames = static_cast<double>(turns) * framesPerTurn;
  std::printf(
      "N=%d in %d turns of %d frames: display tree %.3f ms/frame, plain SDL loop %.3f ms/frame "
      "(processor time, all turns); ratio per turn: median %.3f, quartiles %.3f to %.3f, lowest "
      "%.3f, highest %.3f (target <= 1.10)\n",
      n, turns, framesPerTurn, treeMs / frames, plainMs / frames, at(0.5), at(0.25), at(0.75),
      ratios.front(), ratios.back());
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
  // --turns N: how many turns of the side-by-side run at N = 5000 (0: none).
  int turns = 40;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--turns=", 0) == 0)
      turns = std::max(0, std::atoi(a.c_str() + 8));
    else
      args.push_back(argv[i]);
  }
  // The two loops' repetitions take turns, so that a spell of load falls on both alike.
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
  if (turns > 0) inTurns(5000, turns, 4);
  std::error_code ec;
  std::filesystem::remove_all(resourcesDir(), ec);
  benchmark::Shutdown();
  return 0;
}
