// The form codec both programs speak: what the game writes, the server reads back, and the
// reverse for the texts the server sends.
#include "protocol/Form.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/Commands.h"

namespace protocol {
namespace {

TEST(ProtocolForm, EncodesEveryByteButLettersDigitsAndSpace) {
  const struct {
    std::string plain, encoded;
  } cases[] = {
      {"Mary Jane", "Mary+Jane"},
      {"O'Neil", "O%27Neil"},
      {"Trinidad & Tobago", "Trinidad+%26+Tobago"},
      {"a\nb", "a%0D%0Ab"},       // a line break travels as CR LF
      {"a\r\nb", "a%0D%0D%0Ab"},  // and a CR LF already there keeps its CR
      {"a-b.c_d~e", "a%2Db%2Ec%5Fd%7Ee"},
      {"ios 12.1", "ios+12%2E1"},
      {"1+1=2", "1%2B1%3D2"},
      {"[{", "%5B%7B"},  // the reply cut looks for these: never in an encoded value
      {"Jos\xC3\xA9", "Jos%C3%A9"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formEncode(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(formDecode(c.encoded), c.plain) << c.encoded;
  }
}

TEST(ProtocolForm, DecodesWhatEncodingLeavesAlone) {
  const struct {
    std::string encoded, plain;
  } cases[] = {
      {"a%2fb", "a/b"},    // lower-case hex
      {"%2e%2E", ".."},    // either case in one text
      {"100%", "100%"},    // a lone percent stays
      {"%zz%4", "%zz%4"},  // so does one without two hex digits
      {"%4", "%4"},        // cut short at the end
      {"%41", "A"},        // a last escape that just fits
      {"a%0Db", "a\rb"},   // a lone CR is kept
      {"a\r\nb", "a\nb"},  // a raw CR LF folds like an escaped one
      {"%2B+", "+ "},     {"6%2F1%2F1990", "6/1/1990"},
  };
  for (const auto& c : cases) EXPECT_EQ(formDecode(c.encoded), c.plain) << c.encoded;
}

TEST(ProtocolForm, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  all += "\r\n\n\r\r\n";
  const std::string encoded = formEncode(all);
  EXPECT_EQ(
      encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+%"),
      std::string::npos);
  EXPECT_EQ(formDecode(encoded), all);
}

TEST(ProtocolForm, ParsesTheBodyTheGameWrites) {
  // The fixed fields, then the command's: a player's "&" or "=" cannot shift a field.
  const std::string body = std::string(field::key) + "=abc&" + field::playerId + "=&" +
                           field::platform + "=2&" + field::device + "=" + formEncode("ios 12.1") +
                           "&&" + field::command + "=" + command::registerPlayer +
                           "&country=" + formEncode("Trinidad & Tobago") +
                           "&first=" + formEncode("a=b") + "&cmd=update&flag";
  const Form f = Form::parse(body);
  EXPECT_EQ(f.get("k"), "abc");
  EXPECT_EQ(f.get("pid"), "");  // present but empty, unlike absent
  EXPECT_EQ(f.get("did"), "ios 12.1");
  EXPECT_EQ(f.get("cmd"), "register");  // the first of repeats
  EXPECT_EQ(f.get("country"), "Trinidad & Tobago");
  EXPECT_EQ(f.get("first"), "a=b");
  EXPECT_EQ(f.get("flag"), "");
  EXPECT_FALSE(f.has("amount"));
  ASSERT_EQ(f.fields().size(), 9u);  // the empty part between "&&" is no field
  EXPECT_EQ(f.fields()[7].value, "update");
}

TEST(ProtocolForm, FieldNamesAreDecodedToo) {
  const Form f = Form::parse("c%6Dd=video&a+b=1&=x");
  EXPECT_EQ(f.get("cmd"), "video");
  EXPECT_EQ(f.get("a b"), "1");
  EXPECT_EQ(f.get(""), "x");
}

}  // namespace
}  // namespace protocol
