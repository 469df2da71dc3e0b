// Stored documents that hold the wrong thing: each is put in place before a launch; the game
// must start, say what it replaced once, and play (the level select and a round open).
#include <gtest/gtest.h>

#include "support/Game.h"

namespace test {
namespace {

struct BadDocument {
  const char* file;
  std::string text;
  const char* reported;  // what the console must say about it, once
};

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<BadDocument> badDocuments() {
  const std::string deep = nested(20000);
  return {
      {"streakInfo.json", R"({"streakLength":3,"prevLoginDate":44})", "field prevLoginDate"},
      {"streakInfo.json", R"({"streakLength":"lots","prevLoginDate":null})", "field streakLength"},
      {"streakInfo.json", R"({"streakLength":1e999,"prevLoginDate":"001"})", "does not decode"},
      {"WORLDS.json",
       R"({"cows":{"id":7,"unlocked":true,"index":1,"price":0},)"
       R"("goats":{"id":"goats","unlocked":"yes","index":2,"price":{"a":1}}})",
       "field cows.id"},
      {"WORLDS.json", R"({"cows":{"id":["cows"],"unlocked":null,"index":1}})", "field cows.id"},
      {"WORLDS.json", R"({"cows":42})", "field cows"},
      {"user_inventory.json", R"({"USER_COINS":"10000","USER_ITEMS":[]})", "field USER_COINS"},
      {"user_inventory.json", R"({"USER_COINS":[[[1]]],"USER_ITEMS":{"a":5}})", "field USER_COINS"},
      {"audioSettings.json", R"({"audioOn":"off","soundOn":0})", "field audioOn"},
      {"market.json", R"({"MARKET_WORLDS":{"x":1},"MARKET_COINS":null})", "field MARKET_WORLDS"},
      {"SETTINGS.box.json",
       R"({"SOUND_ON":"no","MUSIC_ON":1,"playerid":{"x":1},"perView":"7","registered":[true],)"
       R"("milked":{"cow1":{"block":"1","day":5,"date":7},"cow2":3},"watched":null})",
       "field SOUND_ON"},
      {"SETTINGS.box.json", R"({"milked":[1,2],"maxViews":1e300,"init":"true"})", "field milked"},
      {"BOUGHT_BACKGROUNDS.box.json", R"({"data":[1,"2",null,[3],4]})", "field data"},
      {"BOUGHT_BACKGROUNDS.box.json", R"({"data":"1,2"})", "field data"},
      // Nested deep enough to overflow a recursive writer, and a document that is not a record.
      {"SETTINGS.box.json", R"({"registered":)" + deep + "}", "nests too deep"},
      {"streakInfo.json", deep, "nests too deep"},
      {"WORLDS.json", "[1,2,3]", "does not hold a record"},
  };
}

class BadDocumentsTest : public GameTest {};

TEST_F(BadDocumentsTest, EachIsReportedOnceAndTheGameStartsAndPlays) {
  fs::path documents;
  {
    auto& g = launch();
    documents = g.rt->storage().dirs().documents;
  }
  for (const auto& c : badDocuments()) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.text.substr(0, 120));
    games_.clear();
    fs::remove_all(documents);
    fs::create_directories(documents);
    std::ofstream(documents / c.file) << c.text;

    // Frames are not drawn on the way (drawing costs most of a launch); the round that opens
    // is drawn once below, so what the documents left behind still reaches the screen.
    auto& g = launchToMenuAlone({.wallClock = localTime(2026, 5, 5, 9, 0), .render = false});
    ASSERT_EQ(g.scene(), "MainMenuScene");
    ASSERT_TRUE(g.tap("band1"));
    g.advance(800);
    ASSERT_EQ(g.scene(), "LevelSelectScene");
    ASSERT_TRUE(g.tap("cow1"));
    g.advance(600);
    EXPECT_EQ(g.scene(), "GameScene");
    EXPECT_TRUE(g.rt->screenshot(root_ / "round.png"));
    int mentions = 0;
    for (const auto& line : g.rt->console().lines())
      if (line.find(c.file) != std::string::npos && line.find(c.reported) != std::string::npos)
        ++mentions;
    EXPECT_EQ(mentions, 1);
    // Nothing written back is larger than the shipped documents by far.
    for (const auto& e : fs::directory_iterator(documents))
      EXPECT_LT(e.file_size(), 64u * 1024) << e.path();
  }
}

}  // namespace
}  // namespace test

namespace test {
namespace {

TEST_F(BadDocumentsTest, TheCatalogueIsWrittenWhenTheLevelSelectFirstLoads) {
  auto& g = launchToMenuAlone();
  EXPECT_TRUE(g.readDocument("market.json").is_null());  // no scene that sells has loaded yet
  ASSERT_TRUE(g.tap("band1"));
  g.advance(800);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  const auto market = g.readDocument("market.json");
  ASSERT_TRUE(market.is_object());
  EXPECT_EQ(market["MARKET_WORLDS"][1]["id"], "goats");
}

}  // namespace
}  // namespace test
