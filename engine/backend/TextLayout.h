#pragma once
// Text layout for the display's Text objects: each paragraph's direction levels come from the
// Unicode bidirectional algorithm (FriBidi), lines are broken on spaces within the width in
// logical order, each line's direction runs are shaped in logical order by SDL_ttf's HarfBuzz
// (Arabic joining, mirrored brackets) and placed in display order, and the raster is drawn
// white on transparent (the colour is applied when the texture is drawn).
#include <string>
#include <vector>

struct SDL_Surface;

namespace engine {

class Fonts;
struct TextOptions;

std::vector<char32_t> decodeUtf8(const std::string& s);

// A piece of one line in one direction, its text in logical order; a line's runs come in
// left-to-right display order.
struct TextRun {
  std::string utf8;
  bool rtl = false;
  int level = 0;  // bidi embedding level: odd reads right to left
};

// Splits one line, taken as a paragraph of its own, into direction runs in display order.
std::vector<TextRun> bidiRuns(const std::string& line);
// Whether a paragraph reads right to left: its first strong letter does (none: left to right).
bool isRightToLeft(const std::string& paragraph);

struct TextLayout {
  std::vector<std::string> lines;  // logical order
  std::vector<bool> rtl;           // per line: its paragraph reads right to left
  double width = 0, height = 0;    // box in content units
  double widest = 0;               // the widest line, content units
  int pixelWidth = 0, pixelHeight = 0;
};

TextLayout layoutText(Fonts& fonts, const TextOptions& opts, double pixelScale);
// The options that draw `opts` within its fit box (TextOptions::fit): the same text at the
// largest size from its own down to the floor that fits on as few lines as it is written, else
// wrapped to the box's width at the largest size that fits, else at the floor, cut after the last
// line that fits with an ellipsis. The result has no fit box of its own.
TextOptions fitText(Fonts& fonts, const TextOptions& opts, double pixelScale);
// The rasterised text (ARGB, white); null when there is nothing to draw or no font. Caller frees.
SDL_Surface* renderText(Fonts& fonts, const TextOptions& opts, double pixelScale);

}  // namespace engine
