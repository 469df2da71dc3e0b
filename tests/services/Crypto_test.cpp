// Base64 as the photo upload sends it, and the ids the server hands out.
#include "services/Crypto.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace services {
namespace {

TEST(Base64, DecodesOnlyTheStrictStandardForm) {
  struct Case {
    std::string text;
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

}  // namespace
}  // namespace services
