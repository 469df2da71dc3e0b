// Cost of laying out and rasterising one text, as a Text pays it on every change: bidi levels,
// line breaking, shaping and, for glyphs reaching past the line spacing, finding where SDL_ttf
// put the baseline. At two pixels per unit in the game font (Arabic falls back to DejaVu).
#include <SDL2/SDL.h>

#include "bench_support.h"
#include "engine/backend/Fonts.h"
#include "engine/backend/TextLayout.h"

namespace {

using namespace engine;

struct Case {
  const char* name;
  TextOptions opts;
};

const Case kCases[] = {
    {"latin_counter", {.text = "x 12,500", .font = "GillSans-Bold", .size = 22}},
    {"arabic_label",
     {.text = "\xd8\xa7\xd8\xb1\xd8\xa8\xd8\xad \xd8\xb9\xd9\x85\xd9\x84\xd8\xa7\xd8\xaa",
      .font = "GillSans-Bold",
      .size = 22}},
    {"arabic_counter",
     {.text = "\xd9\x84\xd8\xaf\xd9\x8a\xd9\x83 12,500 \xd8\xb9\xd9\x85\xd9\x84\xd8\xa9",
      .font = "GillSans-Bold",
      .size = 22}},
    // Three wrapped lines with dots below and a hamza above the ascent.
    {"arabic_paragraph",
     {.text = "\xd9\x84\xd8\xa7 \xd9\x8a\xd8\xaa\xd9\x88\xd9\x81\xd8\xb1 \xd8\xa3\xd9\x8a "
              "\xd9\x81\xd9\x8a\xd8\xaf\xd9\x8a\xd9\x88 \xd8\xa7\xd9\x84\xd8\xa2\xd9\x86. "
              "\xd9\x8a\xd8\xb1\xd8\xac\xd9\x89 \xd8\xa7\xd9\x84\xd8\xaa\xd8\xad\xd9\x82\xd9\x82 "
              "\xd9\x85\xd9\x86 \xd8\xa7\xd8\xaa\xd8\xb5\xd8\xa7\xd9\x84\xd9\x83 Pailpop 2 "
              "\xd9\x88\xd8\xa7\xd9\x84\xd9\x85\xd8\xad\xd8\xa7\xd9\x88\xd9\x84\xd8\xa9 "
              "\xd9\x84\xd8\xa7\xd8\xad\xd9\x82\xd9\x8b\xd8\xa7.",
      .font = "GillSans-Bold",
      .size = 18,
      .width = 300,
      .align = TextAlign::Natural}},
};

struct FontsOnce {
  FontsOnce() { console.setEcho(false); }
  Console console;
  Fonts fonts{console};
};

FontsOnce& shared() {
  static FontsOnce f;
  return f;
}

void BM_Layout(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  Fonts& fonts = shared().fonts;
  for (auto _ : state) benchmark::DoNotOptimize(layoutText(fonts, c.opts, 2).pixelHeight);
}

void BM_Raster(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  Fonts& fonts = shared().fonts;
  for (auto _ : state) {
    SDL_Surface* s = renderText(fonts, c.opts, 2);
    benchmark::DoNotOptimize(s);
    SDL_FreeSurface(s);
  }
}

// Fitting a text from outside into its area: a prize text of a few lines, and one of 200 kB
// (cut to what the area can show without laying out the rest).
void BM_Fit(benchmark::State& state) {
  std::string text;
  const std::size_t length = state.range(0);
  while (text.size() < length) text += "Win a year of fresh cream and a milking stool! ";
  state.SetLabel(std::to_string(text.size()) + " bytes");
  const TextOptions opts{.text = text,
                         .font = "GillSans-Bold",
                         .size = 20,
                         .width = 300,
                         .align = TextAlign::Center,
                         .fit = {.width = 300, .height = 120, .minSize = 10}};
  Fonts& fonts = shared().fonts;
  for (auto _ : state) benchmark::DoNotOptimize(fitText(fonts, opts, 2).size);
}

BENCHMARK(BM_Layout)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fit)->Arg(300)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raster)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
