#include "engine/backend/TextLayout.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/backend/Fonts.h"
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

// Strong left, strong right, a digit, and the rest (blanks, punctuation).
enum class Dir { L, R, Number, Neutral };

// Signs that stay with an adjacent number ("%1", "$5", "-3") and separators within one ("1,250").
bool isNumberSign(char32_t c) {
  return c == '%' || c == '$' || c == '#' || c == '+' || c == '-' || c == 0x00B0 || c == 0x066A ||
         (c >= 0x20A0 && c <= 0x20CF);
}
bool isNumberSeparator(char32_t c) { return c == ',' || c == '.' || c == ':' || c == '/' || c == 0x066B || c == 0x066C; }

Dir classify(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9))
    return Dir::Number;
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return Dir::R;
  if (c == 0x200F) return Dir::R;  // RLM
  if (c == 0x200E) return Dir::L;  // LRM
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) ? Dir::L : Dir::Neutral;
  if (c >= 0x2000 && c <= 0x206F) return Dir::Neutral;  // general punctuation
  return Dir::L;
}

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

// ISO 15924 tag of the first letter with a script of its own.
const char* scriptOf(const std::string& run) {
  for (char32_t c : decodeUtf8(run)) {
    if (c >= 0x0590 && c <= 0x05FF) return "Hebr";
    if ((c >= 0x0600 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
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

int lineWidth(TTF_Font* f, const std::string& line) {
  int w = 0;
  for (const TextRun& r : bidiRuns(line)) w += runWidth(f, r);
  return w;
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == '\n') out.emplace_back();
    else if (c != '\r') out.back() += c;
  }
  return out;
}

// Greedy breaking on spaces; a word wider than the box stands on a line of its own.
std::vector<std::string> wrap(TTF_Font* f, const std::string& para, int maxPx) {
  std::vector<std::string> out;
  std::string line;
  std::size_t i = 0;
  while (i <= para.size()) {
    std::size_t j = para.find(' ', i);
    if (j == std::string::npos) j = para.size();
    const std::string word = para.substr(i, j - i);
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && lineWidth(f, candidate) > maxPx) {
      out.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
    i = j + 1;
  }
  out.push_back(line);
  return out;
}

struct Measured {
  TTF_Font* font = nullptr;
  TextLayout layout;
  std::vector<int> lineWidths;
  int lineSkip = 0;
};

Measured measure(Fonts& fonts, const TextOptions& o, double pixelScale) {
  Measured m;
  const int px = std::max(1, static_cast<int>(std::lround(o.size * pixelScale)));
  m.font = fonts.openFor(o.font, px, o.text);
  if (!m.font) return m;
  m.lineSkip = TTF_FontLineSkip(m.font);
  const int maxPx = static_cast<int>(std::floor(o.width * pixelScale));
  for (const std::string& para : splitLines(o.text)) {
    if (o.width > 0) {
      for (std::string& l : wrap(m.font, para, maxPx)) m.layout.lines.push_back(std::move(l));
    } else {
      m.layout.lines.push_back(para);
    }
  }
  int widest = 0;
  for (const std::string& l : m.layout.lines) {
    m.lineWidths.push_back(lineWidth(m.font, l));
    widest = std::max(widest, m.lineWidths.back());
  }
  m.layout.pixelWidth = o.width > 0 ? std::max(1, maxPx) : widest;
  m.layout.pixelHeight = o.height > 0 ? static_cast<int>(std::lround(o.height * pixelScale))
                                      : m.lineSkip * static_cast<int>(m.layout.lines.size());
  m.layout.width = o.width > 0 ? o.width : widest / pixelScale;
  m.layout.height = o.height > 0 ? o.height : m.layout.pixelHeight / pixelScale;
  return m;
}

}  // namespace

std::vector<TextRun> bidiRuns(const std::string& line) {
  const std::vector<char32_t> cps = decodeUtf8(line);
  std::vector<Dir> dirs;
  dirs.reserve(cps.size());
  Dir para = Dir::Neutral;
  for (char32_t c : cps) {
    dirs.push_back(classify(c));
    const Dir d = dirs.back();
    if (para == Dir::Neutral && (d == Dir::L || d == Dir::R)) para = d;
  }
  if (para == Dir::Neutral) para = Dir::L;
  const std::size_t n = dirs.size();
  // A separator between two digits, and signs touching a number, belong to the number.
  for (std::size_t i = 1; i + 1 < n; ++i)
    if (dirs[i] == Dir::Neutral && isNumberSeparator(cps[i]) && dirs[i - 1] == Dir::Number &&
        dirs[i + 1] == Dir::Number)
      dirs[i] = Dir::Number;
  for (std::size_t i = 0; i < n; ++i) {
    if (dirs[i] != Dir::Number) continue;
    for (std::size_t k = i; k > 0 && dirs[k - 1] == Dir::Neutral && isNumberSign(cps[k - 1]); --k)
      dirs[k - 1] = Dir::Number;
    for (std::size_t k = i + 1; k < n && dirs[k] == Dir::Neutral && isNumberSign(cps[k]); ++k)
      dirs[k] = Dir::Number;
  }
  // Numbers read left to right but count as right-to-left for the blanks around them in a
  // right-to-left line, so "<arabic> 25 <arabic>" keeps its blanks with the Arabic.
  auto strength = [para](Dir d) { return d == Dir::Number ? (para == Dir::R ? Dir::R : Dir::L) : d; };
  // Neutrals between two runs of one direction take it; otherwise the paragraph's.
  for (std::size_t i = 0; i < dirs.size();) {
    if (dirs[i] != Dir::Neutral) { ++i; continue; }
    std::size_t j = i;
    while (j < dirs.size() && dirs[j] == Dir::Neutral) ++j;
    const Dir before = i > 0 ? strength(dirs[i - 1]) : para;
    const Dir after = j < dirs.size() ? strength(dirs[j]) : para;
    const Dir d = before == after ? before : para;
    for (std::size_t k = i; k < j; ++k) dirs[k] = d;
    i = j;
  }
  std::vector<TextRun> runs;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const bool rtl = dirs[i] == Dir::R;  // numbers and left-to-right text read left to right
    if (runs.empty() || runs.back().rtl != rtl) runs.push_back({{}, rtl});
    appendUtf8(runs.back().utf8, cps[i]);
  }
  // A right-to-left paragraph shows its runs from right to left.
  if (para == Dir::R) std::reverse(runs.begin(), runs.end());
  return runs;
}

TextLayout layoutText(Fonts& fonts, const TextOptions& opts, double pixelScale) {
  return measure(fonts, opts, pixelScale).layout;
}

SDL_Surface* renderText(Fonts& fonts, const TextOptions& opts, double pixelScale) {
  const Measured m = measure(fonts, opts, pixelScale);
  if (!m.font || m.layout.pixelWidth <= 0 || m.layout.pixelHeight <= 0) return nullptr;
  SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, m.layout.pixelWidth, m.layout.pixelHeight,
                                                    32, SDL_PIXELFORMAT_ARGB8888);
  if (!out) return nullptr;
  SDL_FillRect(out, nullptr, 0);
  const SDL_Color white{255, 255, 255, 255};
  int y = 0;
  for (std::size_t i = 0; i < m.layout.lines.size(); ++i, y += m.lineSkip) {
    if (y >= out->h) break;
    const int lw = m.lineWidths[i];
    int x = 0;
    if (opts.align == TextAlign::Center) x = (out->w - lw) / 2;
    else if (opts.align == TextAlign::Right) x = out->w - lw;
    for (const TextRun& r : bidiRuns(m.layout.lines[i])) {
      if (r.utf8.empty()) continue;
      const int w = runWidth(m.font, r);  // also sets the run's direction and script
      if (SDL_Surface* s = TTF_RenderUTF8_Blended(m.font, r.utf8.c_str(), white)) {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);  // copy: blending onto clear pixels darkens edges
        SDL_Rect dst{x, y, s->w, s->h};
        SDL_BlitSurface(s, nullptr, out, &dst);
        SDL_FreeSurface(s);
      }
      x += w;
    }
  }
  return out;
}

}  // namespace engine
