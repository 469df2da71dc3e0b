// The simulator's command line: its options, their mistakes and the device table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/simulator/Options.h"

using namespace engine;

namespace {

// Feeds argument lists to the command-line parser and checks the options or the error text that
// come back. The helper puts a program name in front, as main() would receive it, and builds the
// argv array from strings it owns until the parser returns. Mistakes are reported in the result's
// error string, which is empty on success, so the tests look there before reading any values. The
// last test searches the device table directly, without the parser.
ParsedOptions parse(std::vector<std::string> args) {
  // Has to come before the pointers are taken, because inserting can move the strings and leave
  // earlier pointers dangling.
  args.insert(args.begin(), "pailpop");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return parseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(SimulatorOptions, DefaultsAndEachOption) {
  const ParsedOptions d = parse({});
  EXPECT_TRUE(d.error.empty());
  EXPECT_FALSE(d.runtime.isSimulator) << "on-device by default, so every feature runs";
  EXPECT_EQ(d.runtime.device.name, kDefaultDevice);
  EXPECT_FALSE(d.runtime.headless);

  const ParsedOptions o =
      parse({"--device", "android-fhd", "--simulator", "--language", "ar-SA", "--documents",
             "/tmp/d", "--settings", "/tmp/s.json", "--seed", "42", "--headless", "--automation"});
  ASSERT_TRUE(o.error.empty()) << o.error;
  EXPECT_EQ(o.runtime.device.pixelWidth, 1080);
  EXPECT_EQ(o.runtime.device.platformName, "Android");
  EXPECT_TRUE(o.runtime.isSimulator);
  EXPECT_EQ(o.runtime.language, "ar-SA");
  EXPECT_EQ(o.runtime.documents->string(), "/tmp/d");
  EXPECT_EQ(o.runtime.settingsFile->string(), "/tmp/s.json");
  EXPECT_EQ(*o.runtime.seed, 42u);
  EXPECT_TRUE(o.runtime.headless);
  EXPECT_TRUE(o.automation);
}

TEST(SimulatorOptions, MistakesAreNamed) {
  // Each case pairs the arguments with a fragment the message must contain, which leaves the rest
  // of the wording free. The last one is a valid option that is refused without --headless.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--device", "toaster"}, "unknown device"},
      {{"--device"}, "needs a value"},
      {{"--seed", "12abc"}, "whole number"},
      {{"--fullscreen"}, "unknown option"},
      {{"--automation"}, "--headless"},
  };
  for (const auto& [args, words] : cases) {
    const ParsedOptions p = parse(args);
    EXPECT_NE(p.error.find(words), std::string::npos) << args[0] << ": " << p.error;
  }
}

TEST(SimulatorOptions, AnyScreenSizeWithAnOptionalPlatform) {
  struct Case {
    const char* arg;
    int w, h;
    const char* platform;
  };
  // Without a suffix the platform is iPhone OS, and the suffix is matched whatever its case.
  const Case cases[] = {{"240x320", 240, 320, "iPhone OS"},
                        {"1440x2960@android", 1440, 2960, "Android"},
                        {"800x1280@Android", 800, 1280, "Android"},
                        {"320x480@ios", 320, 480, "iPhone OS"}};
  for (const auto& c : cases) {
    const ParsedOptions p = parse({"--device", c.arg});
    ASSERT_TRUE(p.error.empty()) << c.arg << ": " << p.error;
    EXPECT_EQ(p.runtime.device.pixelWidth, c.w) << c.arg;
    EXPECT_EQ(p.runtime.device.pixelHeight, c.h) << c.arg;
    EXPECT_EQ(p.runtime.device.platformName, c.platform) << c.arg;
    EXPECT_FALSE(p.runtime.device.platformVersion.empty()) << c.arg;
  }
  // A third number makes the whole size unknown instead of being ignored, while 0 and 99999 are
  // well-formed numbers refused for their range.
  const std::pair<const char*, const char*> wrong[] = {
      {"240x", "unknown device"},      {"x320", "unknown device"},
      {"240x320x2", "unknown device"}, {"0x320", "outside"},
      {"240x99999", "outside"},        {"240x320@symbian", "unknown platform"}};
  for (const auto& [arg, words] : wrong) {
    const ParsedOptions p = parse({"--device", arg});
    EXPECT_NE(p.error.find(words), std::string::npos) << arg << ": " << p.error;
  }
}

TEST(SimulatorOptions, ClockIsALocalTime) {
  const ParsedOptions p = parse({"--clock", "2026-05-05T23:59:30"});
  ASSERT_TRUE(p.error.empty()) << p.error;
  ASSERT_TRUE(p.clock.has_value());
  // The tm fields count years from 1900 and months from zero, so 2026 reads as 126 and May as 4.
  EXPECT_EQ(p.clock->tm_year, 126);
  EXPECT_EQ(p.clock->tm_mon, 4);
  EXPECT_EQ(p.clock->tm_mday, 5);
  EXPECT_EQ(p.clock->tm_hour, 23);
  EXPECT_EQ(p.clock->tm_sec, 30);
  EXPECT_FALSE(parse({}).clock.has_value());
  // One lacks the time, one has a thirteenth month and one is no date at all; each error must
  // spell out the expected format.
  for (const char* bad : {"2026-05-05", "2026-13-01T00:00:00", "noon"})
    EXPECT_NE(parse({"--clock", bad}).error.find("YYYY-MM-DDTHH:MM:SS"), std::string::npos) << bad;
}

TEST(DeviceTable, HasTheProfilesTheGameIsTriedOn) {
  for (auto [w, h] :
       {std::pair{320, 480}, {640, 1136}, {750, 1334}, {480, 800}, {1080, 1920}, {768, 1024}}) {
    bool found = false;
    // Width is compared with width, so a profile listed in landscape would not count as a match.
    for (const auto& p : deviceProfiles()) found |= p.pixelWidth == w && p.pixelHeight == h;
    EXPECT_TRUE(found) << w << "x" << h;
  }
}

}  // namespace
