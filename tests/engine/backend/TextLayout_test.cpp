// Fonts through fontconfig, wrapping, right-to-left runs and Arabic shaping, text caching.
#include "engine/backend/TextLayout.h"

#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <numeric>

#include "display_fixture.h"
#include "engine/backend/Fonts.h"

namespace engine {
namespace {

using namespace engine::testing;

const std::string kMarhaba = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";  // "hello", 5 letters

// Leftmost and rightmost lit columns of the frame within a row band.
std::pair<int, int> inkColumns(const Pixels& px, int y0, int y1) {
  int lo = px.width, hi = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < px.width; ++x)
      if (px.at(x, y).r > 100) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
  return {lo, hi};
}

TEST(DisplayFonts, NamesResolveToInstalledFilesWithTheirWeight) {
  Console console;
  console.setEcho(false);
  Fonts fonts(console);
  struct Case {
    std::string name;
    std::string fileHas;
  };
  const Case cases[] = {
      {"GillSans-Bold", "Bold"},               // not installed: a bold sans stands in
      {"DejaVuSans-Bold", "DejaVuSans-Bold"},  // a PostScript name found as it is
      {"DejaVu Sans", "DejaVuSans"},
      {"Helvetica", ""},  // anything at all, never nothing
      {"", ""},           // the system font
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = fonts.resolve(c.name);
    ASSERT_FALSE(file.empty());
    EXPECT_NE(file.filename().string().find(c.fileHas), std::string::npos) << file;
    EXPECT_NE(fonts.open(c.name, 20), nullptr);
  }
}

TEST(DisplayFonts, InstalledNamesAreSortedFamilies) {
  Console console;
  Fonts fonts(console);
  const auto names = fonts.installedNames();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());
}

TEST(DisplayFonts, ArabicInALatinFontFallsBackToOneThatHasIt) {
  Console console;
  Fonts fonts(console);
  TTF_Font* f = fonts.openFor("GillSans-Bold", 20, kMarhaba);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(TTF_GlyphIsProvided32(f, 0x0645));
  EXPECT_EQ(fonts.openFor("GillSans-Bold", 20, "Milk"), fonts.open("GillSans-Bold", 20));
}

TEST(DisplayText, BidiRunsInDisplayOrder) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, bool>> runs;
  };
  const std::string kCoins = "\xd8\xb9\xd9\x85\xd9\x84\xd8\xa9";    // "coins"
  const std::string kYouHave = "\xd9\x84\xd8\xaf\xd9\x8a\xd9\x83";  // "you have"
  const Case cases[] = {
      {"Milk the cow", {{"Milk the cow", false}}},
      // Digits after Arabic letters count as Arabic numbers and stay with the Arabic, even in a
      // left-to-right line.
      {"abc " + kMarhaba + " 123", {{"abc ", false}, {"123", false}, {kMarhaba + " ", true}}},
      // A right-to-left line shows its later runs to the left.
      {kMarhaba + " abc", {{"abc", false}, {kMarhaba + " ", true}}},
      // Digits keep their own order; the blanks around them go with the Arabic.
      {kMarhaba + " 25 " + kMarhaba,
       {{" " + kMarhaba, true}, {"25", false}, {kMarhaba + " ", true}}},
      {kYouHave + " 10,000 " + kCoins,
       {{" " + kCoins, true}, {"10,000", false}, {kYouHave + " ", true}}},
      {kMarhaba + " 1,250", {{"1,250", false}, {kMarhaba + " ", true}}},
      {"x 1,250 coins", {{"x 1,250 coins", false}}},
      // Trailing punctuation takes the paragraph's direction: the "!" ends up at the far left.
      {kMarhaba + " Pailpop!", {{"!", true}, {"Pailpop", false}, {kMarhaba + " ", true}}},
      // A number after a Latin word reads with that word, not with the Arabic around it.
      {kMarhaba + " Pailpop 2 " + kCoins,
       {{" " + kCoins, true}, {"Pailpop 2", false}, {kMarhaba + " ", true}}},
      // Both brackets of a pair take one direction: here the Latin text's, which they enclose.
      {kMarhaba + " abc (def)", {{"abc (def)", false}, {kMarhaba + " ", true}}},
      // Brackets around Arabic in a right-to-left line are right-to-left (drawn mirrored).
      {kMarhaba + " (" + kCoins + ")", {{kMarhaba + " (" + kCoins + ")", true}}},
      // A right-to-left mark makes a line with no letters read right to left.
      {"\xe2\x80\x8f"
       "5 - 3",
       {{"3", false}, {" - ", true}, {"5", false}, {"\xe2\x80\x8f", true}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto runs = bidiRuns(c.text);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].utf8, c.runs[i].first);
      EXPECT_EQ(runs[i].rtl, c.runs[i].second);
      EXPECT_EQ(runs[i].level % 2 == 1, runs[i].rtl);
    }
  }
  EXPECT_TRUE(isRightToLeft(kMarhaba + " abc"));
  EXPECT_TRUE(isRightToLeft("10 " + kMarhaba));  // digits are not strong: the letter decides
  EXPECT_FALSE(isRightToLeft("abc " + kMarhaba));
  EXPECT_FALSE(isRightToLeft("1,000"));
}

TEST(DisplayText, BracketsInRightToLeftTextAreMirrored) {
  DisplayFixture f;
  // Opening bracket after a right-to-left mark: drawn as the closing bracket's glyph.
  auto raster = [&](const std::string& text) {
    SDL_Surface* s =
        renderText(f.assets().fonts(), {.text = text, .font = "DejaVu Sans", .size = 30}, 1);
    std::vector<Uint32> px;
    if (!s) return px;
    for (int y = 0; y < s->h; ++y)
      for (int x = 0; x < s->w; ++x)
        px.push_back(static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x]);
    SDL_FreeSurface(s);
    return px;
  };
  const auto mirrored = raster("\xe2\x80\x8f(");
  ASSERT_FALSE(mirrored.empty());
  EXPECT_EQ(mirrored, raster(")"));
  EXPECT_NE(mirrored, raster("("));
}

TEST(DisplayText, ArabicIsShapedIntoJoinedLetters) {
  DisplayFixture f;
  // The same letters with joining forbidden between them (ZWNJ) take their isolated forms.
  std::string isolated;
  const auto cps = decodeUtf8(kMarhaba);
  for (std::size_t i = 0; i < kMarhaba.size(); i += 2) {
    if (i) isolated += "\xe2\x80\x8c";
    isolated += kMarhaba.substr(i, 2);
  }
  ASSERT_EQ(cps.size(), 5u);
  Text joined(f.assets(), {.text = kMarhaba, .font = "DejaVu Sans", .size = 40});
  Text apart(f.assets(), {.text = isolated, .font = "DejaVu Sans", .size = 40});
  EXPECT_GT(joined.width(), 0);
  EXPECT_NE(std::lround(joined.width()), std::lround(apart.width()));
}

TEST(DisplayText, AlignmentPutsTheGlyphsOnThatSide) {
  struct Case {
    TextAlign align;
    bool onRight;
  };
  for (const Case& c : {Case{TextAlign::Right, true}, Case{TextAlign::Left, false}}) {
    SCOPED_TRACE(static_cast<int>(c.align));
    DisplayFixture f;
    auto& t = f.stage().add<Text>(f.assets(), TextOptions{.text = kMarhaba,
                                                          .font = "GillSans-Bold",
                                                          .size = 24,
                                                          .color = kRed,
                                                          .width = 300,
                                                          .align = c.align});
    t.setReferencePoint(RefPoint::TopLeft);
    t.x = 10;
    t.y = 10;
    const auto [lo, hi] = inkColumns(f.frame(), 10, 50);
    ASSERT_LT(lo, hi) << "no glyphs drawn";
    if (c.onRight) {
      EXPECT_GT(lo, 160);
      EXPECT_GE(hi, 290);
    } else {
      EXPECT_LE(lo, 20);
      EXPECT_LT(hi, 160);
    }
  }
}

TEST(DisplayText, NaturalAlignmentPutsEachParagraphOnItsReadingSide) {
  struct Case {
    std::string text;
    std::vector<bool> onRight;
  };
  const Case cases[] = {
      {"Milk the cow", {false}},
      {kMarhaba + " abc", {true}},
      {"Pailpop " + kMarhaba, {false}},  // the first letter decides
      {"Milk\n" + kMarhaba, {false, true}},
      // A wrapped Arabic paragraph stays right to left on a line that starts with a Latin word.
      {kMarhaba + " " + kMarhaba + " Pailpop 10,000", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DisplayFixture f;
    const TextOptions opts{.text = c.text,
                           .font = "DejaVu Sans",
                           .size = 24,
                           .color = kRed,
                           .width = 200,
                           .align = TextAlign::Natural};
    const TextLayout l = layoutText(f.assets().fonts(), opts, 1);
    ASSERT_EQ(l.lines.size(), c.onRight.size());
    EXPECT_EQ(l.rtl, c.onRight);
    auto& t = f.stage().add<Text>(f.assets(), opts);
    t.setReferencePoint(RefPoint::TopLeft);
    t.x = 10;
    t.y = 10;
    const Pixels px = f.frame();
    const int lineH = static_cast<int>(t.height() / l.lines.size());
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      SCOPED_TRACE(l.lines[i]);
      const int top = 10 + static_cast<int>(i) * lineH;
      const auto [lo, hi] = inkColumns(px, top, top + lineH);
      ASSERT_LT(lo, hi) << "no glyphs drawn";
      if (c.onRight[i]) {
        EXPECT_GT(lo, 20);
        EXPECT_GE(hi, 200);
      } else {
        EXPECT_LE(lo, 20);
        EXPECT_LT(hi, 200);
      }
    }
  }
}

TEST(DisplayText, WrappedTextBreaksOnSpacesWithinTheWidth) {
  DisplayFixture f;
  const std::string words = "Pull the teats gently to fill the bucket with fresh milk";
  const TextOptions opts{.text = words, .font = "DejaVu Sans", .size = 16, .width = 120};
  const TextLayout l = layoutText(f.assets().fonts(), opts, 1);
  ASSERT_GT(l.lines.size(), 2u);
  std::string rejoined;
  for (const std::string& line : l.lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(line.empty());
    EXPECT_NE(line.front(), ' ');
    const TextLayout one =
        layoutText(f.assets().fonts(), {.text = line, .font = "DejaVu Sans", .size = 16}, 1);
    EXPECT_LE(one.width, 120);
    rejoined += (rejoined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(rejoined, words);  // no word lost or split
  Text t(f.assets(), opts);
  EXPECT_DOUBLE_EQ(t.width(), 120);
  EXPECT_NEAR(t.height(), l.height, 1e-9);
  // A word longer than the box keeps a line of its own rather than vanishing.
  const TextLayout longWord = layoutText(
      f.assets().fonts(),
      {.text = "a Supercalifragilistic b", .font = "DejaVu Sans", .size = 16, .width = 40}, 1);
  EXPECT_EQ(longWord.lines, (std::vector<std::string>{"a", "Supercalifragilistic", "b"}));
}

// Pixels of a text's raster, row by row (alpha only: the raster is white).
struct Raster {
  int w = 0, h = 0;
  std::vector<int> alpha;
  int at(int x, int y) const { return alpha[static_cast<std::size_t>(y) * w + x]; }
  long total() const { return std::accumulate(alpha.begin(), alpha.end(), 0L); }
  // Lowest lit row within columns [x0, x1).
  int lowestRow(int x0, int x1) const {
    for (int y = h - 1; y >= 0; --y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
        if (at(x, y) > 127) return y;
    return -1;
  }
};

Raster rasterOf(Fonts& fonts, const TextOptions& opts) {
  Raster r;
  SDL_Surface* s = renderText(fonts, opts, 1);
  if (!s) return r;
  r.w = s->w;
  r.h = s->h;
  for (int y = 0; y < s->h; ++y)
    for (int x = 0; x < s->w; ++x)
      r.alpha.push_back(static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x] >> 24);
  SDL_FreeSurface(s);
  return r;
}

TEST(DisplayText, GlyphsReachingPastTheLineSpacingAreDrawnWhole) {
  DisplayFixture f;
  // Dots below these letters reach under the font's descent; the hamza above the alef over its
  // ascent.
  const std::string dots = "\xd9\x8a\xd8\xb1\xd8\xac\xd9\x89 \xd9\x81\xd9\x8a";
  const std::string hamza = "\xd8\xa3";
  const TextOptions base{.font = "GillSans-Bold", .size = 30};
  auto with = [&](std::string text, double height = 0) {
    TextOptions o = base;
    o.text = std::move(text);
    o.height = height;
    return rasterOf(f.assets().fonts(), o);
  };
  const Raster one = with(dots);
  ASSERT_GT(one.h, 0);
  // A box of its own size holds as much ink as a much taller one.
  EXPECT_EQ(one.total(), with(dots, 3 * one.h).total());
  EXPECT_EQ(with(hamza).total(), with(hamza, 3 * one.h).total());
  // The line below does not wipe out the descenders of the line above.
  const Raster two = with(dots + "\n" + dots);
  ASSERT_EQ(two.w, one.w);
  int lost = 0;
  for (int y = 0; y < one.h && y < two.h; ++y)
    for (int x = 0; x < one.w; ++x) lost += two.at(x, y) + 8 < one.at(x, y);
  EXPECT_EQ(lost, 0);
  // One baseline for every run of a line: the alef (with its hamza) and the digits beside it
  // stand on the same row. The right-to-left line shows the digits on the left.
  const Raster mixed = with(hamza + " 10");
  const int digits = mixed.lowestRow(0, mixed.w / 2), alef = mixed.lowestRow(mixed.w / 2, mixed.w);
  EXPECT_NEAR(digits, alef, 1);
}

TEST(DisplayText, NewlinesBreakAndFixedHeightClips) {
  DisplayFixture f;
  Text two(f.assets(), {.text = "one\ntwo", .font = "DejaVu Sans", .size = 16});
  Text one(f.assets(), {.text = "one", .font = "DejaVu Sans", .size = 16});
  EXPECT_NEAR(two.height(), 2 * one.height(), 1e-9);
  Text boxed(
      f.assets(),
      {.text = "one\ntwo\nthree", .font = "DejaVu Sans", .size = 16, .width = 100, .height = 20});
  EXPECT_DOUBLE_EQ(boxed.height(), 20);
}

TEST(DisplayText, RasterisedOncePerChange) {
  DisplayFixture f;
  auto& t = f.stage().add<Text>(
      f.assets(), TextOptions{.text = "x 100", .font = "DejaVu Sans", .size = 30, .color = kRed});
  t.setReferencePoint(RefPoint::TopLeft);
  t.x = t.y = 0;
  for (int i = 0; i < 5; ++i) f.frame();
  EXPECT_EQ(f.renderer().stats().textRenders, 1u);
  const double before = t.width();
  t.setText("x 1,000");
  EXPECT_GT(t.width(), before);  // bounds follow the new text at once
  f.frame();
  EXPECT_EQ(f.renderer().stats().textRenders, 2u);
  // A colour change reuses the raster.
  t.setColor(kGreen);
  const Pixels px = f.frame();
  EXPECT_EQ(f.renderer().stats().textRenders, 2u);
  bool green = false;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) green |= near(px.at(x, y), kGreen, 40);
  EXPECT_TRUE(green);
}

TEST(DisplayText, ACounterChangingEveryFrameDoesNotPileUpTextures) {
  DisplayFixture f;
  auto& t = f.stage().add<Text>(f.assets(), TextOptions{.text = "x 0", .font = "DejaVu Sans"});
  t.x = t.y = 100;
  for (int i = 1; i <= 400; ++i) {
    t.setText("x " + std::to_string(i));
    f.renderer().renderFrame(f.stage());
  }
  EXPECT_EQ(f.renderer().stats().textRenders, 400u);
  EXPECT_LT(f.renderer().stats().textsCached, 120u);
}

TEST(DisplayText, SizeIsInContentUnitsOnAnyDevice) {
  DisplayFixture small(320, 480), big(640, 960);
  Text a(small.assets(), {.text = "Milk", .font = "DejaVu Sans", .size = 20});
  Text b(big.assets(), {.text = "Milk", .font = "DejaVu Sans", .size = 20});
  EXPECT_NEAR(a.width(), b.width(), 2);
  EXPECT_NEAR(a.height(), b.height(), 2);
}

TEST(DisplayText, EmptyTextDrawsNothing) {
  DisplayFixture f;
  auto& t = f.stage().add<Text>(f.assets(), TextOptions{.text = "", .font = "DejaVu Sans"});
  EXPECT_DOUBLE_EQ(t.width(), 0);
  f.frame();
  EXPECT_EQ(f.renderer().stats().textRenders, 0u);
}

}  // namespace
}  // namespace engine
