// Text rules of the core that need no runtime: number grouping, key-derived texts, the language
// pick, case modes and the streak rule.
#include <gtest/gtest.h>

#include "app/core/GameConstants.h"
#include "app/core/Lingwick.h"

namespace app {
namespace {

// Checks the text and number helpers, which work on their arguments alone and need no app, files
// or clock. Most cases are tables of an input and its exact expected output, so a new rule is
// usually one more row. The streak check differs: it edits the JSON record it is given, and the
// test looks at that record afterwards.
TEST(CommaValue, GroupsOnlyTheLeadingRunOfDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {10000, "10,000"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {999, "999"},
      {12345.678, "12,345.678"},
      {0, "0"},
      {1000, "1,000"},
      {-999, "-999"},
      {100000000000, "100,000,000,000"},
  };
  for (const auto& c : cases) EXPECT_EQ(commaValue(c.value), c.text) << c.value;
  // Digits after the point are never grouped, even when there are more than three.
  EXPECT_EQ(commaValue(std::string("1234.5678")), "1,234.5678");
  EXPECT_EQ(commaValue(std::string("x1234")), "x1234");  // no leading digits: unchanged
}

// Only zeros after the decimal point are dropped; the zeros of 10000 count and stay.
TEST(FormatNumber, GeneralNotationWithoutTrailingZeros) {
  EXPECT_EQ(formatNumber(5), "5");
  EXPECT_EQ(formatNumber(1.5), "1.5");
  EXPECT_EQ(formatNumber(-2), "-2");
  EXPECT_EQ(formatNumber(0.1 + 0.2), "0.3");  // 14 significant digits hide the binary error
  EXPECT_EQ(formatNumber(10000), "10000");
}

// The whole text must be a number: outer spaces and hexadecimal pass, but "1x", "inf" and "nan" do
// not, and true is not read as 1.
TEST(NumberFrom, ReadsNumbersAndNumericTextOnly) {
  EXPECT_EQ(numberFrom(nlohmann::json(3)), 3);
  EXPECT_EQ(numberFrom(nlohmann::json("2.5")), 2.5);
  EXPECT_EQ(numberFrom(nlohmann::json(" 7 ")), 7);
  EXPECT_EQ(numberFrom(nlohmann::json("0x10")), 16);
  for (const nlohmann::json& bad :
       {nlohmann::json("abc"), nlohmann::json(""), nlohmann::json("1x"), nlohmann::json("inf"),
        nlohmann::json("nan"), nlohmann::json(true), nlohmann::json(nullptr),
        nlohmann::json::object()})
    EXPECT_FALSE(numberFrom(bad).has_value()) << bad.dump();
  // Where numberFrom reports no value, toNumber falls back to 0.
  EXPECT_EQ(toNumber(nlohmann::json("abc")), 0);
  // A whole value must become a JSON integer; a floating one would be written as 10000.0.
  EXPECT_EQ(jsonNumber(10000).dump(), "10000");
  EXPECT_EQ(jsonNumber(2.5).dump(), "2.5");
}

// Underscores and spaces both separate words, an apostrophe does not. The rest of each word is
// lowered, so SHOUT becomes Shout.
TEST(DerivedText, CapitalisesEveryWordOfTheKey) {
  const struct {
    const char* key;
    const char* text;
  } cases[] = {
      {"internet_required_msg", "Internet Required Msg"},
      {"Are you sure you?", "Are You Sure You?"},
      {"help", "Help"},
      {"Play Game", "Play Game"},
      {"cant_milk_title", "Cant Milk Title"},
      {"don't_stop", "Don't Stop"},
      {"SHOUT_loud", "Shout Loud"},
      {"x2_bonus", "X2 Bonus"},
      {"100_coins", "100 Coins"},
  };
  for (const auto& c : cases) EXPECT_EQ(deriveTextFromKey(c.key), c.text) << c.key;
}

// English is tried before Spanish, ignoring case. A preference that matches no known language
// comes back whole in upper case, as fr-FR does.
TEST(LanguagePick, SubstringTestsInOrder) {
  const struct {
    const char* preference;
    const char* language;
  } cases[] = {
      {"en-US", "en"}, {"en-GB", "en"},    {"English", "en"}, {"es-MX", "es"}, {"es-419", "es"},
      {"ar-EG", "ar"}, {"fr-FR", "FR-FR"}, {"ru-ES", "es"},  // Russian in Spain: the region matches
                                                             // first
  };
  for (const auto& c : cases) EXPECT_EQ(pickLanguage(c.preference), c.language) << c.preference;
}

TEST(CaseMode, ZeroLowersOneUppersOthersKeep) {
  EXPECT_EQ(applyCaseMode("ok", 1), "OK");
  EXPECT_EQ(applyCaseMode("Play Game", 0), "play game");
  EXPECT_EQ(applyCaseMode("Play Game", 2), "Play Game");
  EXPECT_EQ(applyCaseMode("Play Game", std::nullopt), "Play Game");
  // Only the ASCII letters change; the two bytes of the accented letter pass through as they are.
  EXPECT_EQ(applyCaseMode("\xC3\xA1rbol", 1), "\xC3\xA1RBOL");  // UTF-8 bytes stay intact
}

// Dates are days of the year as three-digit text. 044 to 045 is one step, so 3 grows to 4; 365 to
// 001 is not, so the streak restarts at 1.
TEST(Streak, GrowsOnlyOnTheNextDayOfTheYear) {
  const struct {
    int length;
    const char* prev;
    const char* today;
    int expectLength;
  } cases[] = {
      {3, "044", "045", 4},  // next day
      {3, "044", "046", 1},  // a day skipped
      {5, "365", "001", 1},  // new year starts again
      {2, "100", "100", 2},  // same day (or exactly a year later): unchanged
      {1, "009", "010", 2},  // leading zeros read as whole numbers
  };
  for (const auto& c : cases) {
    nlohmann::json info = {{"streakLength", c.length}, {"prevLoginDate", c.prev}};
    checkStreak(info, c.today);
    EXPECT_EQ(info["streakLength"], c.expectLength) << c.prev << " -> " << c.today;
    // The date moves to today in every case, even when the streak restarts.
    EXPECT_EQ(info["prevLoginDate"], c.today);
    EXPECT_TRUE(info["streakLength"].is_number_integer());
  }
}

}  // namespace
}  // namespace app
