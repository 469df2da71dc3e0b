// Texts kept within a box: shrunk to a floor, then wrapped, then cut with an ellipsis.
#include <gtest/gtest.h>

#include "display_fixture.h"
#include "engine/backend/TextLayout.h"

namespace engine {
namespace {

using namespace engine::testing;

// Builds Text objects with a fit box on the fixture's real fonts, then reads back what the fit
// settled on. options() holds the size, wrap width and string actually drawn, while text() still
// returns the string that was set. Two tests also pass the drawn options to layoutText, to measure
// the lines apart from Text itself. Each test makes its own fixture, so they can run in any order.
const std::string kEllipsis = "\xe2\x80\xa6";

TEST(DisplayTextFit, KeepsWithinTheBoxByShrinkingWrappingThenCutting) {
  DisplayFixture f;
  const std::string longText =
      "Pull the teats gently to fill the bucket with fresh milk and earn coins for prizes";
  struct Case {
    const char* what;
    std::string text;
    TextFit fit;
    double wantSize;  // 0: any size from the floor up; -1: the floor
    bool wraps, cut;
  };
  const Case cases[] = {
      {"fits as it is", "Buy", {.width = 100, .height = 30}, 20, false, false},
      {"shrinks a little", "Guardar y compartir", {.width = 150, .height = 30}, 0, false, false},
      {"wraps below the floor", "Guardar y compartir", {.width = 90, .height = 60}, 0, true, false},
      {"cut with an ellipsis", longText, {.width = 120, .height = 40}, -1, true, true},
      {"one long word cut",
       "Supercalifragilisticexpialidocious",
       {.width = 60, .height = 40},
       -1,
       true,
       true},
      {"width only", longText, {.width = 200}, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Text t(f.assets(), {.text = c.text, .font = "DejaVu Sans", .size = 20, .fit = c.fit});
    const double floorSize = 12;  // three fifths of 20
    EXPECT_LE(t.width(), c.fit.width + 1e-6);
    // The "width only" case leaves the height at 0, which means no limit, so there is nothing to
    // compare.
    if (c.fit.height > 0) {
      EXPECT_LE(t.height(), c.fit.height + 1e-6);
    }
    const TextOptions& drawn = t.options();
    // A wrap width in the drawn options is what tells a wrapped text from one merely shrunk on a
    // single line.
    EXPECT_EQ(drawn.width > 0, c.wraps);
    if (c.wantSize > 0) {
      EXPECT_DOUBLE_EQ(drawn.size, c.wantSize);
    }
    if (c.wantSize < 0) {
      EXPECT_DOUBLE_EQ(drawn.size, floorSize);
    }
    EXPECT_GE(drawn.size, floorSize);
    EXPECT_EQ(t.isCut(), c.cut);
    EXPECT_EQ(drawn.text.ends_with(kEllipsis), c.cut) << drawn.text;
    EXPECT_EQ(t.text(), c.text);  // the object keeps the whole text
    // Whatever it came to, every line is within the width when laid out alone.
    const TextLayout l = layoutText(f.assets().fonts(), drawn, 1);
    // A wrapped text can report its box width as its own, which would hide a line running past it;
    // widest measures the lines.
    EXPECT_LE(l.widest, c.fit.width + 1e-6);
  }
}

TEST(DisplayTextFit, ShrinksNoMoreThanNeededAndFollowsChanges) {
  DisplayFixture f;
  Text t(f.assets(), {.text = "Duplicar monedas", .font = "DejaVu Sans", .size = 24});
  const double natural = t.width();
  // By proportion 24 * 0.85 is about 20.4, above three fifths of 24 (14.4), so shrinking alone is
  // enough.
  t.setFit({.width = natural * 0.85, .height = 40});
  EXPECT_LT(t.options().size, 24);
  EXPECT_GT(t.options().size, 24 * 0.8);
  // Half a unit larger would not fit.
  TextOptions bigger = t.options();
  bigger.size += 0.5;
  EXPECT_GT(layoutText(f.assets().fonts(), bigger, 1).widest, natural * 0.85);
  // The shorter text fits at full size, so the fit must start again from the size asked for, not
  // from the shrunken one.
  t.setText("Duplicar");
  EXPECT_DOUBLE_EQ(t.options().size, 24);
}

TEST(DisplayTextFit, AHugeTextIsCutToItsStartWithoutLayingOutTheRest) {
  DisplayFixture f;
  std::string huge;
  while (huge.size() < 200000) huge += "Win a year of fresh cream and a milking stool! ";
  Text t(f.assets(),
         {.text = huge, .font = "DejaVu Sans", .size = 20, .fit = {.width = 300, .height = 100}});
  EXPECT_TRUE(t.isCut());
  EXPECT_LE(t.height(), 100);
  EXPECT_LT(t.options().text.size(), 2000u);
  // Only the first 20 bytes are compared, because the ellipsis at the end is not in the original.
  EXPECT_TRUE(huge.starts_with(t.options().text.substr(0, 20)));
}

TEST(DisplayTextFit, ArabicIsCutAtItsLogicalEnd) {
  DisplayFixture f;
  std::string words;
  for (int i = 0; i < 30; ++i) words += "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 ";  // "hello"
  Text t(f.assets(),
         {.text = words, .font = "DejaVu Sans", .size = 18, .fit = {.width = 150, .height = 50}});
  EXPECT_TRUE(t.isCut());
  // The string is in reading order, so the ellipsis comes last in its bytes even though the line
  // runs right to left.
  EXPECT_TRUE(t.options().text.ends_with(kEllipsis));
  EXPECT_LE(t.height(), 50);
}

}  // namespace
}  // namespace engine
