// The settings box, the worlds table and the time-block locks, through the real box store of a
// headless runtime with its wall clock set by the test.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/App.h"
#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "engine/util/Console.h"
#include "support/Runtime.h"

namespace app {
namespace {

using test::TempDir;

// Drives the game's constants object through a real runtime whose files sit in a temporary folder
// and whose wall clock the tests set. A test calls a setter, then compares two views: the getters,
// which answer from the running app, and the JSON read back from disk. Calling launch() again
// builds a new runtime and app over the same folder, so whatever is still there afterwards must
// have been saved. The clock tests move the time first and then lock or check, since the answer
// depends on the time at the call.
class ConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override { launch(); }
  void launch() {
    // The app holds a reference to the runtime, so it has to go before the runtime is replaced.
    app.reset();
    rt = test::makeRuntime(dir.path());
    rt->console().setEcho(false);
    app = std::make_unique<App>(*rt);
  }
  // Opens the file afresh on each call, so it shows what was saved and not what the app holds in
  // memory. A missing file makes the parse throw, which fails the test.
  nlohmann::json file(const std::string& name) {
    std::ifstream in(rt->storage().pathFor(name, engine::BaseDir::Documents));
    return nlohmann::json::parse(in);
  }
  void at(int year, int month, int day, int hour, int minute) {
    rt->clock().setLocal(test::localTime(year, month, day, hour, minute));
  }
  // Looks the object up through the current app each time; a reference kept across launch() would
  // dangle.
  GameConstants& c() { return app->constants; }

  // Members are destroyed in reverse order: the app, then the runtime it refers to, then the
  // folder. Keep this order.
  TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
  std::unique_ptr<App> app;
};

// The getters supply these defaults themselves: the exact comparison with the settings file shows
// that reading them stores nothing. An unset player id or multiplier is an empty optional, not a
// blank or zero.
TEST_F(ConstantsTest, FreshInstallDefaultsAndWhatSetUpStores) {
  EXPECT_EQ(c().getEarnPerView(), 5);
  EXPECT_EQ(c().getPlayMin(), 5);
  EXPECT_EQ(c().getPlayMax(), 10);
  EXPECT_EQ(c().getMaxViews(), 10);
  EXPECT_EQ(c().getWatchedCount(), 0);
  EXPECT_FALSE(c().getHasRegistered());
  EXPECT_TRUE(c().getIsFirstLoad());
  EXPECT_FALSE(c().getPlayerID().has_value());
  EXPECT_FALSE(c().getMultiplier().has_value());
  EXPECT_TRUE(c().getCanEarn());
  // Only the two switches are stored at set-up.
  EXPECT_EQ(file("SETTINGS.box.json"), (nlohmann::json{{"SOUND_ON", true}, {"MUSIC_ON", true}}));
  EXPECT_EQ(file("BOUGHT_BACKGROUNDS.box.json"), (nlohmann::json{{"data", {1}}}));
  EXPECT_EQ(file("WORLDS.json"), GameConstants::defaultWorlds());
  EXPECT_EQ(c().currentStagePlayed, "cow1");
}

// The multiplier and watch count go in as text and must be stored as numbers. Whole objects are
// compared, so a missing, extra or misspelt key fails too.
TEST_F(ConstantsTest, SettersWriteTheBoxWithTheirKeysAndTypes) {
  c().setPlayerID("p1");
  c().setEarnPerView(8);
  c().setPlayMin(2);
  c().setPlayMax(20);
  c().setMaxViews(6);
  c().setMultiplier("2.5");
  c().setHasRegistered(true);
  c().setWatchCount("3");
  c().setCanEarn(true);
  c().setIsFirstLoad(false);
  EXPECT_EQ(file("SETTINGS.box.json"), nlohmann::json::parse(R"({"SOUND_ON":true,"MUSIC_ON":true,
    "playerid":"p1","perView":8,"playMin":2,"playMax":20,"maxViews":6,"multiplier":2.5,
    "registered":true,"watched":3,"canEarn":true,"init":false})"));
  launch();
  EXPECT_EQ(c().getPlayerID(), "p1");
  EXPECT_EQ(c().getMultiplier(), 2.5);
  EXPECT_FALSE(c().getIsFirstLoad());
  EXPECT_EQ(c().getWatchedCount(), 3);
}

// Text that is not a number, or an object, becomes a stored 0. The multiplier then reads as 0 and
// not as the empty optional of a fresh install.
TEST_F(ConstantsTest, NonNumericInputStoresZeroAndZeroStaysZero) {
  c().setMultiplier("abc");
  c().setWatchCount(nlohmann::json::object());
  EXPECT_EQ(c().getMultiplier(), 0);
  EXPECT_EQ(c().getWatchedCount(), 0);
  EXPECT_EQ(file("SETTINGS.box.json")["multiplier"], 0);
}

TEST_F(ConstantsTest, SwitchesChangedDirectlyLastOnlyUntilSaved) {
  c().setSoundOn(false);
  c().setMusicOn(false);
  EXPECT_FALSE(c().soundOn());
  EXPECT_EQ(file("SETTINGS.box.json")["SOUND_ON"], true);
  c().setSettings();
  EXPECT_EQ(file("SETTINGS.box.json")["SOUND_ON"], false);
  launch();
  EXPECT_FALSE(c().soundOn());
  EXPECT_FALSE(c().musicOn());  // both present: set-up leaves them
}

// Two things decide whether earning is open: the stored flag and the count against the limit. The
// step from 9 to 10 lands exactly on the limit and stores false; the reset stores true again.
TEST_F(ConstantsTest, WatchCountReachesTheLimitOnlyByIncrement) {
  c().setMaxViews(10);
  c().setWatchCount(9);
  c().increaseWatchCount();
  EXPECT_EQ(c().getWatchedCount(), 10);
  EXPECT_EQ(file("SETTINGS.box.json")["canEarn"], false);
  EXPECT_FALSE(c().getCanEarn());
  c().resetWatchCount();
  EXPECT_EQ(c().getWatchedCount(), 0);
  EXPECT_EQ(file("SETTINGS.box.json")["canEarn"], true);
  EXPECT_TRUE(c().getCanEarn());

  // A lower limit from the server closes earning at once; the stored flag is not touched.
  c().setWatchCount(7);
  c().setMaxViews(5);
  // The count of 7 is already over the new limit of 5, so the getter says no while the flag still
  // says yes.
  EXPECT_FALSE(c().getCanEarn());
  EXPECT_EQ(file("SETTINGS.box.json")["canEarn"], true);
  c().increaseWatchCount();  // 8 is not exactly 5: the flag stays
  EXPECT_EQ(file("SETTINGS.box.json")["canEarn"], true);
}

TEST_F(ConstantsTest, WorldsFromMemoryAndFromTheFile) {
  EXPECT_EQ(c().getWorldPrice("goats"), 10000);
  EXPECT_EQ(c().getWorldPrice("human"), 50000);
  // An unknown world has no price at all, which callers can tell apart from a price of 0.
  EXPECT_FALSE(c().getWorldPrice("moon").has_value());
  EXPECT_FALSE(c().checkAnimalUnlocked("cow1").has_value());  // a world id is wanted
  EXPECT_EQ(c().numberOfStarsEarned(), 0);

  // Changes the table in memory only. The order of the next checks matters, because
  // checkIfUnlocked goes back to the file and drops these marks.
  c().setCorrectWorldsUnlocked(3);
  EXPECT_EQ(c().checkAnimalUnlocked("pigs"), true);
  EXPECT_EQ(c().checkAnimalUnlocked("africa"), false);
  EXPECT_EQ(file("WORLDS.json")["pigs"]["unlocked"], false);  // marks are not saved
  EXPECT_EQ(c().checkIfUnlocked("pigs"), false);              // the file wins again
  EXPECT_EQ(c().checkAnimalUnlocked("goats"), false);

  c().setWorldUnlocked("dogs");
  EXPECT_EQ(file("WORLDS.json")["dogs"]["unlocked"], true);
  // An unknown id must not add an entry to the saved table.
  c().setWorldUnlocked("moon");
  EXPECT_FALSE(file("WORLDS.json").contains("moon"));
  launch();
  EXPECT_EQ(c().checkAnimalUnlocked("dogs"), true);
}

// A lock holds for one half of one day: block 1 before noon, block 2 from noon on. Milked at
// 11:59, goat2 is free at 12:00, and still free at 11:00 the next day, when the block is 1 again
// but the day differs.
TEST_F(ConstantsTest, TimeBlocksAndLocks) {
  struct Step {
    int month, day, hour, minute;
    bool locked;
  };
  const struct {
    const char* what;
    int month, day, hour, minute;  // milked at
    std::vector<Step> later;
  } cases[] = {
      {"morning",
       3,
       10,
       11,
       59,
       {{3, 10, 11, 59, true}, {3, 10, 12, 0, false}, {3, 11, 11, 0, false}}},
      {"evening", 3, 10, 23, 30, {{3, 10, 12, 0, true}, {3, 11, 0, 0, false}}},
      // Only the day of the month would match a month later; the stored date tells them apart.
      {"a month later", 3, 5, 15, 0, {{3, 5, 23, 59, true}, {4, 5, 15, 0, false}}},
  };
  for (const auto& k : cases) {
    at(2026, k.month, k.day, k.hour, k.minute);
    // Each case locks the same animal again, so the new record has to replace the one from the
    // case before.
    c().lockAnimalById("goat2");
    for (const auto& s : k.later) {
      at(2026, s.month, s.day, s.hour, s.minute);
      EXPECT_EQ(c().isAnimalLockedById("goat2"), s.locked)
          << k.what << " at " << s.month << "/" << s.day << " " << s.hour << ":" << s.minute;
    }
  }
  at(2026, 3, 5, 15, 0);
  EXPECT_FALSE(c().isAnimalLockedById("pig4"));  // no record
  c().lockAnimalById("pig4");
  const auto stored = file("SETTINGS.box.json")["milked"]["pig4"];
  EXPECT_EQ(stored, nlohmann::json::parse(R"({"block":2,"day":"05","date":"2026-03-05"})"));
  // JSON equality takes 2 and 2.0 as the same, so the integer type needs its own check.
  EXPECT_TRUE(stored["block"].is_number_integer());
}

TEST(LockRecord, BlockDayAndDateComeFromTheSameMoment) {
  const struct {
    int day, hour, minute;
    const char* record;
  } cases[] = {
      {10, 23, 59, R"({"block":2,"day":"10","date":"2026-03-10"})"},
      {11, 0, 0, R"({"block":1,"day":"11","date":"2026-03-11"})"},
      {11, 11, 59, R"({"block":1,"day":"11","date":"2026-03-11"})"},
      {11, 12, 0, R"({"block":2,"day":"11","date":"2026-03-11"})"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(GameConstants::lockRecordAt(test::localTime(2026, 3, k.day, k.hour, k.minute)),
              nlohmann::json::parse(k.record))
        << k.day << " " << k.hour << ":" << k.minute;
}

// Midnight falls right after the first read: that read sees 23:59:59, every later one 00:00:00.
engine::Clock::WallSource midnightAfterFirstRead(int year, int month, int day) {
  // mktime may adjust the value it is given, so it needs a variable that is not const.
  std::tm last = test::localTime(year, month, day, 23, 59);
  const std::int64_t before = static_cast<std::int64_t>(std::mktime(&last)) + 59;
  // The counter lives inside the returned function, so each test step installs a new source to get
  // its own first read.
  return [before, reads = 0]() mutable { return reads++ == 0 ? before : before + 1; };
}

TEST_F(ConstantsTest, ALockTakenOrCheckedAsMidnightFallsUsesOneMoment) {
  // Milked in the last second of the 10th: block, day and date all of the 10th.
  rt->clock().setWallSource(midnightAfterFirstRead(2026, 3, 10));
  // A second read of the clock would see the 11th, and could pair block 2 with day "11".
  c().lockAnimalById("goat2");
  EXPECT_EQ(file("SETTINGS.box.json")["milked"]["goat2"],
            nlohmann::json::parse(R"({"block":2,"day":"10","date":"2026-03-10"})"));
  // Checked in that same last second: still locked, whatever the next read would say.
  rt->clock().setWallSource(midnightAfterFirstRead(2026, 3, 10));
  EXPECT_TRUE(c().isAnimalLockedById("goat2"));
  rt->clock().setWallSource({});
}

// A record with no date is matched on block and day alone: block 1 on day "07" locks at 9:00 on
// the 7th, whatever the month, and frees at 13:00. The last check shows that looking at such a
// record does not rewrite it.
TEST_F(ConstantsTest, RecordsWithoutADateCompareBlockAndDay) {
  auto milked = nlohmann::json::object();
  milked["cow3"] = {{"block", 1}, {"day", "07"}};
  c().settings().set("milked", milked);
  at(2026, 6, 7, 9, 0);
  EXPECT_TRUE(c().isAnimalLockedById("cow3"));
  at(2026, 6, 7, 13, 0);
  EXPECT_FALSE(c().isAnimalLockedById("cow3"));
  EXPECT_EQ(app->utils.getTimeBlock(), 2);
  EXPECT_EQ(c().getMilkedTable(), milked);
}

// Reading the table must not create its key in the settings file.
TEST_F(ConstantsTest, MilkedTableStartsEmptyWithoutSaving) {
  EXPECT_EQ(c().getMilkedTable(), nlohmann::json::object());
  EXPECT_FALSE(file("SETTINGS.box.json").contains("milked"));
}

// The first check at 9:05 sets the half that later checks compare with. At 11:59 the half is the
// same and the list stays; at 12:00 it changes and the list is emptied.
TEST_F(ConstantsTest, AmPmCheckEmptiesTheFinishedStagesWhenTheHalfChanges) {
  auto& g = app->launch;
  c().currentStagePlayed = "dog2";
  c().currentStagePlayedX = 40;
  c().currentStagePlayedY = 300;
  at(2026, 1, 1, 9, 5);
  c().checkAmPm();
  c().addToLockedTable();
  ASSERT_EQ(c().lockedTable.size(), 1u);
  EXPECT_EQ(c().lockedTable[0].id, "dog2");
  EXPECT_EQ(c().lockedTable[0].x, 40);
  EXPECT_EQ(g.hour, "09");
  at(2026, 1, 1, 11, 59);
  c().checkAmPm();
  EXPECT_EQ(c().lockedTable.size(), 1u);
  at(2026, 1, 1, 12, 0);
  c().checkAmPm();
  EXPECT_TRUE(c().lockedTable.empty());
  EXPECT_FALSE(g.amActive);
  EXPECT_TRUE(g.pmActive);
  EXPECT_EQ(g.hour, "12");
  // Puts a stage back so that the midnight check has something to empty.
  c().addToLockedTable();
  at(2026, 1, 2, 0, 0);
  c().checkAmPm();
  EXPECT_TRUE(c().lockedTable.empty());
  EXPECT_TRUE(g.amActive);
  EXPECT_EQ(g.hour, "00");
}

TEST_F(ConstantsTest, RepeatingChecksRunOnTheirTimers) {
  auto& g = app->launch;
  at(2026, 1, 1, 11, 59);
  c().startCheckTime();
  c().addToLockedTable();
  // Starting from 11:59, 61 seconds end one second past noon. Nothing here calls checkAmPm
  // directly, so the timers must have done it.
  rt->advance(61000);  // the wall clock runs on with frame time: past noon
  EXPECT_TRUE(g.pmActive);
  EXPECT_TRUE(c().lockedTable.empty());
}

}  // namespace
}  // namespace app
