/*
 * Tests for a handful of small engine utilities: the assertion hook, Base64 coding, the clock,
 * local time parsing and the console. The clock tests share a fixture that switches the process to
 * UTC and puts the old zone back; the rest stand alone. No test sleeps: frame time moves when a
 * test calls advance(), and wall time is either frozen, supplied by a function or compared loosely
 * with the system's.
 */
#include "engine/util/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "engine/util/Assert.h"
#include "engine/util/Base64.h"
#include "engine/util/Console.h"

namespace {

TEST(Assert, HookHearsTheMessageAndPlaceAndIsRestoredAfterItsScope) {
  // Declared outside the hook's scope so the count can still be checked once the hook is gone.
  std::vector<engine::AssertFailure> heard;
  {
    engine::ScopedAssertHook hook([&](const engine::AssertFailure& f) { heard.push_back(f); });
    EXPECT_TRUE(engine::expects(true, "not reported"));
    // The failing call must stay on the line directly after this one, because the reported place
    // is compared with this number.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(engine::expects(false, "index 7 out of range"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message, "index 7 out of range");
    EXPECT_EQ(static_cast<int>(heard[0].where.line()), line);
    EXPECT_EQ(std::string(heard[0].where.file_name()), __FILE__);
  }
  // Back to the default, which stops a debug build at the fault.
#ifndef NDEBUG
  EXPECT_DEATH(engine::assertFailed("bad scene name"), "programming error: bad scene name");
#endif
  EXPECT_EQ(heard.size(), 1u);
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  // The lengths cover each remainder modulo 3, which decides the padding. The bytes 00 ff fe split
  // into the six-bit values 0, 15, 63, 62, giving "AP/+"; the explicit length 3 keeps the leading
  // zero byte from ending the string.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(engine::base64Encode(bytes), text);
    EXPECT_EQ(engine::base64Decode(text), bytes) << text;
  }
}

TEST(Base64, LargeInputsRoundTripAcrossChunks) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(7);
  // Around 49152, a multiple of 3, the three sizes need one, no and two padding characters. For
  // 49153 bytes the text is 4 * 16385 = 65540 characters.
  for (size_t size : {size_t{49151}, size_t{49152}, size_t{49153}, size_t{200'001}}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(gen());
    const std::string text = engine::base64Encode(bytes);
    EXPECT_EQ(text.size(), 4 * ((size + 2) / 3));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(engine::base64Decode(text), bytes) << size;
  }
}

// Decoding is strict: bad padding, surrounding white space, stray characters and the URL
// alphabet's "-" and "_" all give an empty result.
TEST(Base64, RejectsMalformedText) {
  for (const char* bad :
       {"Zg=", "Zg=a", "Z===", "====", " Zg==", "Zm9v\n", "Zm9v!A==", "Zm-v", "Zm_v"})
    EXPECT_FALSE(engine::base64Decode(bad).has_value()) << bad;
}

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied into a string before setenv runs, since changing the environment may
    // invalidate the pointer from getenv.
    const char* tz = std::getenv("TZ");
    savedTz = tz ? tz : "";
    hadTz = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    hadTz ? ::setenv("TZ", savedTz.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
  std::string savedTz;
  // Tells an unset TZ from one set to an empty string; savedTz is empty in both cases.
  bool hadTz = false;
};

TEST_F(ClockTest, RealWallClockFollowsTheSystem) {
  engine::Clock c;
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Two separate readings may fall on either side of a second, hence the tolerance.
  EXPECT_NEAR(static_cast<double>(c.epochSeconds()), static_cast<double>(now), 2.0);
  c.advance(3'600'000);  // frame time does not move the real wall clock
  EXPECT_NEAR(static_cast<double>(c.epochSeconds()), static_cast<double>(now), 2.0);
}

TEST_F(ClockTest, VirtualWallClockRunsOnWithFrameTime) {
  engine::Clock c;
  c.advance(5000);
  // The frozen time counts from this call, so the 5000 ms already passed do not shift it. Whole
  // seconds are reported: 999 ms later nothing has changed, and one more millisecond adds a
  // second.
  c.freezeWallClockAt(1'700'000'000);
  EXPECT_EQ(c.epochSeconds(), 1'700'000'000);
  c.advance(999);
  EXPECT_EQ(c.epochSeconds(), 1'700'000'000);
  c.advance(1);
  EXPECT_EQ(c.epochSeconds(), 1'700'000'001);
  EXPECT_DOUBLE_EQ(c.nowMs(), 6000);

  // Set to 11:59:59 local; a second later it is past noon (the half-day blocks hinge on this).
  auto noonish = engine::parseLocalTime("2026-12-23T11:59:59");
  ASSERT_TRUE(noonish.has_value());
  c.setLocal(*noonish);
  std::tm t = c.localTime();
  // std::tm counts years from 1900 and months from 0, so 2026 is 126 and December is 11.
  EXPECT_EQ(t.tm_year, 126);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 23);
  EXPECT_EQ(t.tm_hour, 11);
  c.advance(1000);
  t = c.localTime();
  EXPECT_EQ(t.tm_hour, 12);
  EXPECT_EQ(t.tm_min, 0);
  EXPECT_EQ(t.tm_sec, 0);
  c.advance(12 * 3'600'000.0);
  EXPECT_EQ(c.localTime().tm_mday, 24);
}

TEST_F(ClockTest, ASetSourceIsAskedOnEveryReadUntilCleared) {
  engine::Clock c;
  c.freezeWallClockAt(1'700'000'000);
  std::int64_t next = 1'800'000'000;
  // The source steps on at each call, so the values show how often it was read; localTime() below
  // takes the third one.
  c.setWallSource([&] { return next++; });
  EXPECT_EQ(c.epochSeconds(), 1'800'000'000);
  EXPECT_EQ(c.epochSeconds(), 1'800'000'001);
  const std::time_t expected = 1'800'000'002;
  std::tm local{};
  localtime_r(&expected, &local);
  EXPECT_EQ(c.localTime().tm_sec, local.tm_sec);
  c.setWallSource({});
  EXPECT_EQ(c.epochSeconds(), 1'700'000'000);  // back on the frozen clock
}

TEST(ParseLocalTime, AcceptsOnlyTheDriverFormat) {
  auto ok = engine::parseLocalTime("2024-02-29T23:05:09");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->tm_year, 124);
  EXPECT_EQ(ok->tm_mon, 1);
  EXPECT_EQ(ok->tm_mday, 29);
  EXPECT_EQ(ok->tm_hour, 23);
  EXPECT_EQ(ok->tm_min, 5);
  EXPECT_EQ(ok->tm_sec, 9);
  // Besides wrong punctuation and trailing characters, this covers dates that do not exist, such
  // as 29 February 2023 and 31 April.
  for (const char* bad : {"", "2024-02-29 23:05:09", "2023-02-29T10:00:00", "2024-13-01T10:00:00",
                          "2024-04-31T10:00:00", "2024-01-01T24:00:00", "2024-01-01T10:60:00",
                          "2024-1-01T10:00:00", "2024-01-01T10:00:0x", "2024-01-01T10:00:00Z"})
    EXPECT_FALSE(engine::parseLocalTime(bad).has_value()) << bad;
}

TEST(Console, KeepsLinesAndReportsEachKeyOnce) {
  engine::Console c;
  c.setEcho(false);
  c.print("one");
  c.reportOnce("sounds/a.wav", "missing sound sounds/a.wav");
  c.reportOnce("sounds/a.wav", "missing sound sounds/a.wav");
  c.reportOnce("sounds/b.wav", "missing sound sounds/b.wav");
  EXPECT_EQ(c.lines(), (std::vector<std::string>{"one", "missing sound sounds/a.wav",
                                                 "missing sound sounds/b.wav"}));
}

}  // namespace
