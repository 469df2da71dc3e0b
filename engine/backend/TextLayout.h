#pragma once
// Text layout for the display's Text objects: lines broken on spaces within the width,
// right-to-left runs ordered for display and shaped by SDL_ttf's HarfBuzz (Arabic joining), and
// the raster drawn white on transparent (the colour is applied when the texture is drawn).
#include <string>
#include <vector>

struct SDL_Surface;

namespace engine {

class Fonts;
struct TextOptions;

std::vector<char32_t> decodeUtf8(const std::string& s);

// A piece of one line in one direction, in display order.
struct TextRun {
  std::string utf8;
  bool rtl = false;
};

// Splits one line (logical order) into direction runs in left-to-right display order.
std::vector<TextRun> bidiRuns(const std::string& line);

struct TextLayout {
  std::vector<std::string> lines;  // logical order
  double width = 0, height = 0;    // box in content units
  int pixelWidth = 0, pixelHeight = 0;
};

TextLayout layoutText(Fonts& fonts, const TextOptions& opts, double pixelScale);
// The rasterised text (ARGB, white); null when there is nothing to draw or no font. Caller frees.
SDL_Surface* renderText(Fonts& fonts, const TextOptions& opts, double pixelScale);

}  // namespace engine
