// The encodings the game and the photo upload speak, and the drawing's ticket arithmetic.
#include "services/Form.h"

#include <gtest/gtest.h>

#include "services/Crypto.h"
#include "services/Draw.h"

namespace services {
namespace {

// Checks the form encoding in both directions, the parsing of whole form bodies, strict base64
// decoding, random ids and the step from a ticket number to its holder. These are plain function
// calls with no store or server behind them, mostly run from tables that pair an input with its
// exact result.
TEST(FormEncoding, EncodesLikeTheGameClient) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {
      {"Mary Jane", "Mary+Jane"},
      {"O'Neil", "O%27Neil"},
      {"Trinidad & Tobago", "Trinidad+%26+Tobago"},
      {"a\nb", "a%0D%0Ab"},
      {"-._~", "%2D%2E%5F%7E"},
      {"[{", "%5B%7B"},
      {"Zoë", "Zo%C3%AB"},
      {"", ""},
  };
  // One table serves both directions, so decoding must undo the line feed's expansion: "a\nb" goes
  // out as "a%0D%0Ab" and comes back with a single line feed.
  for (const auto& c : cases) {
    EXPECT_EQ(formEncode(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(formDecode(c.encoded), c.plain) << c.encoded;
  }
}

TEST(FormEncoding, DecodesWhatEncodingLeavesAlone) {
  struct Case {
    std::string encoded, plain;
  } cases[] = {
      {"a%2fb", "a/b"},      // lower-case hex
      {"100%", "100%"},      // a lone percent stays
      {"%zz%4", "%zz%4"},    // so does one without two hex digits
      {"a%0D%0Ab", "a\nb"},  // CR LF is a line feed again
      {"a%0Db", "a\rb"},     // a lone CR is kept
      {"%2B+", "+ "},
  };
  // "%2B+" gives "+ ", so a plus produced by decoding must not then be turned into a blank.
  for (const auto& c : cases) EXPECT_EQ(formDecode(c.encoded), c.plain) << c.encoded;
}

TEST(FormEncoding, ParsesFieldsInOrderAndTakesTheFirstOfRepeats) {
  Form f = Form::parse("k=abc&pid=&plat=2&did=ios+12%2E1&&cmd=x&cmd=y&flag");
  EXPECT_EQ(f.get("k"), "abc");
  EXPECT_EQ(f.get("pid"), "");
  EXPECT_EQ(f.get("did"), "ios 12.1");
  EXPECT_EQ(f.get("cmd"), "x");
  EXPECT_EQ(f.get("flag"), "");
  EXPECT_FALSE(f.has("amount"));
}

TEST(Base64, DecodesOnlyTheStrictStandardForm) {
  struct Case {
    std::string text;
    // The optional keeps a valid empty result apart from a refusal. "+/+/" is the values 62, 63,
    // 62, 63, whose 24 bits regroup into the bytes fb ff bf.
    std::optional<std::string> bytes;
  } cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {" /+/", std::nullopt},  // "+" turned into a blank by form decoding
      {"YWJ", std::nullopt},   // torn
      {"Y===", std::nullopt},
      {"YQ==YWJj", std::nullopt},
      {"YW=j", std::nullopt},
      {"YWJj\n", std::nullopt},
      {"YW%2B", std::nullopt},  // percent-encoded
      {"-_-_", std::nullopt},   // URL-safe alphabet
  };
  for (const auto& c : cases) EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
}

TEST(RandomIds, AreLongHexAndDistinct) {
  auto a = randomHexId(), b = randomHexId();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(isHexId(*a));
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(isHexId("../../../../etc/passwd"));
  EXPECT_FALSE(isHexId(std::string(32, 'A')));
  EXPECT_FALSE(isHexId(std::string(31, 'a')));
}

TEST(Drawing, TicketsMapToHoldersInProportion) {
  // Tickets count from 0 through the holdings in order: a has 0, c has 1 to 3 and d has 4 and 5.
  // With no entries b is passed over, and ticket 6, equal to the total, has no holder.
  std::vector<EntryHolding> h = {{"a", 1}, {"b", 0}, {"c", 3}, {"d", 2}};
  struct Case {
    uint64_t ticket;
    std::optional<size_t> holder;
  } cases[] = {{0, 0}, {1, 2}, {3, 2}, {4, 3}, {5, 3}, {6, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(holderOfTicket(h, c.ticket), c.holder) << c.ticket;
  EXPECT_EQ(holderOfTicket({}, 0), std::nullopt);
}

TEST(Drawing, RandomBelowStaysInRange) {
  EXPECT_EQ(randomBelow(0), std::nullopt);
  EXPECT_EQ(randomBelow(1), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(*randomBelow(3), 3u);
}

}  // namespace
}  // namespace services
