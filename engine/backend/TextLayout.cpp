#include "TextLayout.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#include <fribidi.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <utility>

#include "Fonts.h"
#include "engine/display/Objects.h"

namespace engine {

std::vector<char32_t> decodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {  // stray byte: shown as the replacement character
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

namespace {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One paragraph with the bidi levels resolved over the whole of it, so that a line broken out
// of it keeps the directions its neighbours gave it.
struct Paragraph {
  std::vector<FriBidiChar> cps;
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiLevel> levels;
  FriBidiParType dir = FRIBIDI_PAR_LTR;
  bool rtl() const { return FRIBIDI_IS_RTL(dir); }
  std::size_t size() const { return cps.size(); }
};

Paragraph analyse(const std::string& utf8) {
  Paragraph p;
  for (char32_t c : decodeUtf8(utf8)) p.cps.push_back(c);
  const auto n = static_cast<FriBidiStrIndex>(p.cps.size());
  if (n == 0) return p;
  p.types.resize(n);
  p.levels.assign(n, 0);
  std::vector<FriBidiBracketType> brackets(n);
  fribidi_get_bidi_types(p.cps.data(), n, p.types.data());
  fribidi_get_bracket_types(p.cps.data(), n, p.types.data(), brackets.data());
  FriBidiParType dir = FRIBIDI_PAR_ON;  // from the first strong letter; none: left to right
  if (fribidi_get_par_embedding_levels_ex(p.types.data(), brackets.data(), n, &dir,
                                          p.levels.data()) == 0) {
    // Only on allocation failure: the text left to right beats no text.
    std::fill(p.levels.begin(), p.levels.end(), 0);
    dir = FRIBIDI_PAR_LTR;
  }
  p.dir = FRIBIDI_IS_RTL(dir) ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  return p;
}

std::string utf8Of(const Paragraph& p, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) appendUtf8(out, p.cps[i]);
  return out;
}

// The characters [begin, end) of a paragraph as one line: direction runs in display order, each
// run's text in logical order for shaping.
std::vector<TextRun> visualRuns(const Paragraph& p, std::size_t begin, std::size_t end) {
  std::vector<TextRun> runs;
  const auto len = static_cast<FriBidiStrIndex>(end - begin);
  if (len <= 0) return runs;
  // Reordering resets the levels of blanks at the line's end (rule L1): a copy per line.
  std::vector<FriBidiLevel> levels(p.levels.begin() + begin, p.levels.begin() + end);
  std::vector<FriBidiStrIndex> map(len);
  std::iota(map.begin(), map.end(), 0);
  // No flags: marks must stay after their letters in logical order, as HarfBuzz wants them.
  if (fribidi_reorder_line(0, p.types.data() + begin, len, 0, p.dir, levels.data(), nullptr,
                           map.data()) == 0)
    std::iota(map.begin(), map.end(), 0);
  for (FriBidiStrIndex i = 0; i < len;) {
    const FriBidiLevel lv = levels[map[i]];
    const FriBidiStrIndex step = FRIBIDI_LEVEL_IS_RTL(lv) ? -1 : 1;
    FriBidiStrIndex j = i + 1;
    while (j < len && levels[map[j]] == lv && map[j] == map[j - 1] + step) ++j;
    const FriBidiStrIndex lo = std::min(map[i], map[j - 1]), hi = std::max(map[i], map[j - 1]);
    runs.push_back({utf8Of(p, begin + lo, begin + hi + 1), FRIBIDI_LEVEL_IS_RTL(lv) != 0,
                    static_cast<int>(lv)});
    i = j;
  }
  return runs;
}

// ISO 15924 tag of the first letter with a script of its own.
const char* scriptOf(const std::string& run) {
  for (char32_t c : decodeUtf8(run)) {
    if (c >= 0x0590 && c <= 0x05FF) return "Hebr";
    if ((c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF))
      return "Arab";
    if (c >= 0x0400 && c <= 0x052F) return "Cyrl";
    if (c >= 0x0370 && c <= 0x03FF) return "Grek";
    if (c < 0x80 ? std::isalpha(static_cast<int>(c)) : (c >= 0xC0 && c <= 0x24F)) return "Latn";
  }
  return "Latn";
}

int runWidth(TTF_Font* f, const TextRun& r) {
  if (r.utf8.empty()) return 0;
  TTF_SetFontDirection(f, r.rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
  // SDL_ttf does not guess the script, and HarfBuzz joins Arabic letters only when told.
  TTF_SetFontScriptName(f, scriptOf(r.utf8));
  int w = 0, h = 0;
  TTF_SizeUTF8(f, r.utf8.c_str(), &w, &h);
  return w;
}

int widthOf(TTF_Font* f, const std::vector<TextRun>& runs) {
  int w = 0;
  for (const TextRun& r : runs) w += runWidth(f, r);
  return w;
}

// The lowest row lit from edge to edge of the raster: an underline's (a letter's stroke stops
// short of the side bearings).
int underlineRow(const SDL_Surface* s) {
  for (int y = s->h - 1; y >= 0 && s->w > 0; --y) {
    const auto* row =
        reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    auto lit = [&](int x) { return (row[x] >> 24) > 127; };
    int n = 0;
    for (int x = 0; x < s->w; ++x) n += lit(x);
    if (lit(0) && lit(s->w - 1) && n * 10 >= s->w * 9) return y;
  }
  return -1;
}

// How many rows SDL_ttf moved a run's glyphs down in its raster: it makes room for a mark or
// letter reaching above the font's ascent ("أ") by shifting the baseline, and tells no one.
// The underline sits at a fixed depth under the baseline, so where it lands gives the shift.
// Call right after runWidth (direction and script set).
int baselineShift(TTF_Font* f, const TextRun& r, int rasterHeight) {
  if (rasterHeight <= TTF_FontHeight(f) || r.utf8.empty()) return 0;
  const SDL_Color white{255, 255, 255, 255};
  const int style = TTF_GetFontStyle(f);
  TTF_SetFontStyle(f, style | TTF_STYLE_UNDERLINE);
  SDL_Surface* run = TTF_RenderUTF8_Blended(f, r.utf8.c_str(), white);
  SDL_Surface* plain = TTF_RenderUTF8_Blended(f, " ", white);  // nothing above the ascent
  TTF_SetFontStyle(f, style);
  int shift = 0;
  if (run && plain && run->format->format == SDL_PIXELFORMAT_ARGB8888 &&
      plain->format->format == SDL_PIXELFORMAT_ARGB8888) {
    const int a = underlineRow(run), b = underlineRow(plain);
    if (a >= 0 && b >= 0) shift = std::clamp(a - b, 0, rasterHeight - TTF_FontHeight(f));
  }
  SDL_FreeSurface(run);
  SDL_FreeSurface(plain);
  return shift;
}

// Where a run's raster goes: its size and how far above the line's top it starts.
struct RunBox {
  int w = 0, h = 0, shift = 0;
};

RunBox runBox(TTF_Font* f, const TextRun& r) {
  RunBox b;
  if (r.utf8.empty()) return b;
  b.w = runWidth(f, r);
  TTF_SizeUTF8(f, r.utf8.c_str(), nullptr, &b.h);
  b.shift = baselineShift(f, r, b.h);
  return b;
}

// Draws a white raster over white-on-clear pixels: coverage adds up, so a line's descenders
// survive the next line's raster overlapping them and colours stay white (no dark fringes).
void blitWhiteOver(SDL_Surface* src, SDL_Surface* dst, int dx, int dy) {
  SDL_Surface* conv = src->format->format == SDL_PIXELFORMAT_ARGB8888
                          ? src
                          : SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_ARGB8888, 0);
  if (!conv) return;
  for (int y = std::max(0, -dy); y < conv->h && y + dy < dst->h; ++y) {
    const auto* in =
        reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(conv->pixels) + y * conv->pitch);
    auto* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + (y + dy) * dst->pitch);
    for (int x = std::max(0, -dx); x < conv->w && x + dx < dst->w; ++x) {
      const Uint32 sa = in[x] >> 24;
      if (sa == 0) continue;
      const Uint32 da = out[x + dx] >> 24;
      out[x + dx] = ((sa + da * (255 - sa) / 255) << 24) | 0x00FFFFFF;
    }
  }
  if (conv != src) SDL_FreeSurface(conv);
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == '\n')
      out.emplace_back();
    else if (c != '\r')
      out.back() += c;
  }
  return out;
}

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end) of a paragraph's characters

// Greedy breaking on spaces, in logical order; a word wider than the box stands on a line of its
// own. The space at a break belongs to neither line.
std::vector<Span> wrap(TTF_Font* f, const Paragraph& p, int maxPx) {
  std::vector<Span> out;
  const std::size_t n = p.size();
  std::size_t lineBegin = 0, lineEnd = 0;
  bool started = false;
  for (std::size_t i = 0; i <= n;) {
    std::size_t j = i;
    while (j < n && p.cps[j] != ' ') ++j;
    if (!started) {
      lineBegin = i;
      lineEnd = j;
      started = true;
    } else if (widthOf(f, visualRuns(p, lineBegin, j)) > maxPx) {
      out.emplace_back(lineBegin, lineEnd);
      lineBegin = i;
      lineEnd = j;
    } else {
      lineEnd = j;
    }
    i = j + 1;
  }
  out.emplace_back(lineBegin, lineEnd);
  return out;
}

struct Measured {
  TTF_Font* font = nullptr;
  TextLayout layout;
  std::vector<std::vector<TextRun>> runs;  // per line, display order
  std::vector<std::vector<RunBox>> boxes;  // per line, per run
  std::vector<int> lineWidths;
  int lineSkip = 0;
  int top = 0;  // rows above the first line for glyphs reaching over the ascent
};

Measured measure(Fonts& fonts, const TextOptions& o, double pixelScale) {
  Measured m;
  const int px = std::max(1, static_cast<int>(std::lround(o.size * pixelScale)));
  m.font = fonts.openFor(o.font, px, o.text);
  if (!m.font) return m;
  m.lineSkip = TTF_FontLineSkip(m.font);
  const int maxPx = static_cast<int>(std::floor(o.width * pixelScale));
  int widest = 0;
  for (const std::string& text : splitLines(o.text)) {
    const Paragraph para = analyse(text);
    const std::vector<Span> spans =
        o.width > 0 ? wrap(m.font, para, maxPx) : std::vector<Span>{{0, para.size()}};
    for (const auto& [b, e] : spans) {
      m.layout.lines.push_back(utf8Of(para, b, e));
      m.layout.rtl.push_back(para.rtl());
      m.runs.push_back(visualRuns(para, b, e));
      m.boxes.emplace_back();
      int w = 0;
      for (const TextRun& r : m.runs.back()) {
        m.boxes.back().push_back(runBox(m.font, r));
        w += m.boxes.back().back().w;
      }
      m.lineWidths.push_back(w);
      widest = std::max(widest, w);
    }
  }
  // The box holds every glyph: marks above the first line and descenders below the last one
  // may reach past the font's line spacing.
  int bottom = m.lineSkip;
  for (const RunBox& b : m.boxes.front()) m.top = std::max(m.top, b.shift);
  for (const RunBox& b : m.boxes.back()) bottom = std::max(bottom, b.h - b.shift);
  m.layout.pixelWidth = o.width > 0 ? std::max(1, maxPx) : widest;
  m.layout.pixelHeight =
      o.height > 0 ? static_cast<int>(std::lround(o.height * pixelScale))
                   : m.top + m.lineSkip * static_cast<int>(m.layout.lines.size() - 1) + bottom;
  m.layout.width = o.width > 0 ? o.width : widest / pixelScale;
  m.layout.widest = widest / pixelScale;
  m.layout.height = o.height > 0 ? o.height : m.layout.pixelHeight / pixelScale;
  return m;
}

}  // namespace

std::vector<TextRun> bidiRuns(const std::string& line) {
  const Paragraph p = analyse(line);
  return visualRuns(p, 0, p.size());
}

bool isRightToLeft(const std::string& paragraph) { return analyse(paragraph).rtl(); }

TextLayout layoutText(Fonts& fonts, const TextOptions& opts, double pixelScale) {
  return measure(fonts, opts, pixelScale).layout;
}

namespace {

// Fitting goes down in half units: finer steps would not show.
constexpr double kFitStep = 0.5;
// Bounds on any font's metrics, in ems: no glyph narrower, no line spacing tighter.
constexpr double kNarrowestGlyph = 0.15, kTightestLine = 0.9;
const std::string kEllipsis = "\u2026";

std::string joinLines(const std::vector<std::string>& lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string firstCodepoints(const std::vector<char32_t>& cps, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && i < cps.size(); ++i) appendUtf8(out, cps[i]);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The line itself when `ok` holds for it (and no ellipsis must end it); otherwise its longest
// start, trailing spaces dropped, followed by the ellipsis, that `ok` holds for.
std::string cutToFit(const std::vector<char32_t>& cps, bool mustEnd,
                     const std::function<bool(const std::string&)>& ok) {
  const std::string whole = firstCodepoints(cps, cps.size());
  if (ok(mustEnd ? whole + kEllipsis : whole)) return mustEnd ? whole + kEllipsis : whole;
  std::size_t lo = 0, hi = cps.size();  // a start of lo characters fits, of hi does not
  while (lo + 1 < hi) {
    const std::size_t mid = (lo + hi) / 2;
    (ok(firstCodepoints(cps, mid) + kEllipsis) ? lo : hi) = mid;
  }
  return firstCodepoints(cps, lo) + kEllipsis;
}

}  // namespace

TextOptions fitText(Fonts& fonts, const TextOptions& opts, double pixelScale) {
  TextOptions o = opts;
  o.fit = {};
  const TextFit f = opts.fit;
  if (!f.active() || opts.text.empty()) return o;
  const double floorSize = std::min(opts.size, f.minSize > 0 ? f.minSize : opts.size * 0.6);
  auto fits = [&](const TextOptions& t) {
    const Measured m = measure(fonts, t, pixelScale);
    if (!m.font) return true;
    return (f.width <= 0 || m.layout.widest <= f.width + 1e-6) &&
           (f.height <= 0 || m.layout.height <= f.height + 1e-6);
  };
  // The largest size on the half-unit steps from the text's own down to the floor that fits.
  auto largest = [&](TextOptions t) -> std::optional<double> {
    t.size = opts.size;
    if (fits(t)) return t.size;
    t.size = floorSize;
    if (!fits(t)) return std::nullopt;
    const int steps = static_cast<int>(std::floor((opts.size - floorSize) / kFitStep + 1e-9));
    int fitsAt = steps + 1, failsAt = 0;  // step k is size opts.size - k * kFitStep
    auto sizeAt = [&](int k) { return k > steps ? floorSize : opts.size - k * kFitStep; };
    while (failsAt + 1 < fitsAt) {
      const int mid = (failsAt + fitsAt) / 2;
      t.size = sizeAt(mid);
      (fits(t) ? fitsAt : failsAt) = mid;
    }
    return sizeAt(fitsAt);
  };
  // More characters than the box could hold at the floor in the narrowest glyphs on the
  // tightest lines: no size fits, and only the start of the text is worth laying out.
  std::optional<std::size_t> capacity;
  if (f.width > 0 && f.height > 0) {
    const double perLine = std::ceil(f.width / (kNarrowestGlyph * floorSize)) + 1;
    const double lines = std::ceil(f.height / (kTightestLine * floorSize)) + 1;
    capacity = static_cast<std::size_t>(std::min(1e7, lines * (perLine + 1)));
  }
  const std::vector<char32_t> all = decodeUtf8(opts.text);
  const bool overfull = capacity && all.size() > *capacity;
  if (!overfull) {
    if (auto size = largest(o)) {
      o.size = *size;
      return o;
    }
  }
  TextOptions wrapped = o;
  if (overfull) wrapped.text = firstCodepoints(all, *capacity);
  if (f.width > 0) {
    wrapped.width = o.width > 0 ? std::min(o.width, f.width) : f.width;
    if (auto size = overfull ? std::nullopt : largest(wrapped)) {
      wrapped.size = *size;
      return wrapped;
    }
  }
  // At the floor: keep the lines that fit the height, each cut to the width, the last one ending
  // in an ellipsis when lines were left out.
  wrapped.size = floorSize;
  const Measured atFloor = measure(fonts, wrapped, pixelScale);
  if (!atFloor.font) return wrapped;
  const std::vector<std::string>& lines = atFloor.layout.lines;
  auto heightOf = [&](std::size_t count) {
    TextOptions t = wrapped;
    t.text = joinLines(lines, count);
    return measure(fonts, t, pixelScale).layout.height;
  };
  std::size_t keep = lines.size();
  if (f.height > 0 && atFloor.layout.height > f.height + 1e-6) {
    std::size_t lo = 1, hi = lines.size();  // lo lines are kept at least, hi lines do not fit
    while (lo + 1 < hi) {
      const std::size_t mid = (lo + hi) / 2;
      (heightOf(mid) <= f.height + 1e-6 ? lo : hi) = mid;
    }
    keep = lo;
  }
  auto lineFits = [&](const std::string& line) {
    if (f.width <= 0) return true;
    TextOptions t = wrapped;
    t.text = line;
    t.width = 0;
    return measure(fonts, t, pixelScale).layout.widest <= f.width + 1e-6;
  };
  // The ellipsis may come from a taller fallback font: one line fewer until the cut text fits.
  for (;; --keep) {
    std::vector<std::string> kept(lines.begin(), lines.begin() + static_cast<long>(keep));
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const bool last = i + 1 == kept.size() && (keep < lines.size() || overfull);
      kept[i] = cutToFit(decodeUtf8(kept[i]), last, lineFits);
    }
    wrapped.text = joinLines(kept, kept.size());
    if (keep <= 1 || f.height <= 0 ||
        measure(fonts, wrapped, pixelScale).layout.height <= f.height + 1e-6)
      return wrapped;
  }
}

SDL_Surface* renderText(Fonts& fonts, const TextOptions& opts, double pixelScale) {
  const Measured m = measure(fonts, opts, pixelScale);
  if (!m.font || m.layout.pixelWidth <= 0 || m.layout.pixelHeight <= 0) return nullptr;
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, m.layout.pixelWidth, m.layout.pixelHeight,
                                                    32, SDL_PIXELFORMAT_ARGB8888);
  if (!out) return nullptr;
  SDL_FillRect(out, nullptr, 0);
  const SDL_Color white{255, 255, 255, 255};
  int y = m.top;
  for (std::size_t i = 0; i < m.layout.lines.size(); ++i, y += m.lineSkip) {
    if (y >= out->h) break;
    const int lw = m.lineWidths[i];
    const bool right =
        opts.align == TextAlign::Right || (opts.align == TextAlign::Natural && m.layout.rtl[i]);
    int x = 0;
    if (opts.align == TextAlign::Center)
      x = (out->w - lw) / 2;
    else if (right)
      x = out->w - lw;
    for (std::size_t k = 0; k < m.runs[i].size(); ++k) {
      const TextRun& r = m.runs[i][k];
      const RunBox& b = m.boxes[i][k];
      if (r.utf8.empty()) continue;
      runWidth(m.font, r);  // sets the run's direction and script
      if (SDL_Surface* s = TTF_RenderUTF8_Blended(m.font, r.utf8.c_str(), white)) {
        // Every run of a line on one baseline.
        blitWhiteOver(s, out, x, y - b.shift);
        SDL_FreeSurface(s);
      }
      x += b.w;
    }
  }
  return out;
}

}  // namespace engine
