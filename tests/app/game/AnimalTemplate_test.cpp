// The animal catalogue: the records as the game's tables give them, the compiled-in JSON, and
// the draw of bucketsOfMilk.
#include "app/game/AnimalTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/util/Random.h"

namespace app {
namespace {

// Compares the animal catalogue with tables written out by hand, so a changed value, order or path
// shows up under the id of its record. The catalogue gets its random draw from a callable or a
// generator passed to its constructor; fixedCatalogue passes a callable that ignores the bounds
// and returns the same hundredths every time, which keeps chance out of the tests of fixed data.
// Two tests look at the draw itself, one with a counting callable and one with seeded generators.
// The last test skips the constructor and feeds small JSON documents straight to parse.
AnimalTemplate fixedCatalogue(long long hundredths) {
  return AnimalTemplate([hundredths](long long, long long) { return hundredths; });
}

// Optional members of a record become plain numbers here, so that absent stays distinct from a
// present zero or false: gorilla has startY 0 while cow1 has -1. This holds only as long as no
// record really carries -1 in those members.
struct Scalars {
  const char* id;
  const char* name;
  const char* world;
  int stage;
  std::size_t teats;
  double milkX, milkY, milkWidth, milkLvL;
  double height, startY;  // -1: absent
  int milkAboveTeat;      // -1 absent, 0 false, 1 true
};

// The order is part of the expectation, since row i is compared with record i. dog3 and dog4
// differ in nothing but the id, and mouth and nose share a name, so only the id tells such records
// apart.
const std::vector<Scalars> kAll = {
    {"cow1", "Betsy", "cows", 2, 4, 320, 125, 150, -110, -1, -1, -1},
    {"cow2", "Tucker", "cows", 2, 4, 248, 155, 400, -95, -1, -1, -1},
    {"cow3", "Jerry", "cows", 2, 4, 350, 190, 320, -130, -1, -1, -1},
    {"cow4", "Ye Ole Hoss", "cows", 2, 4, 350, 155, 320, -125, -1, -1, -1},
    {"goat1", "Billy", "goats", 1, 2, 330, 90, 190, -80, -1, -1, -1},
    {"goat2", "Geoff", "goats", 1, 2, 172, 165, 141, -100, -1, -1, -1},
    {"goat3", "Gary", "goats", 1, 2, 260, 200, 141, -130, -1, -1, -1},
    {"goat4", "Terry", "goats", 1, 2, 140, 137, 141, -115, -1, -1, -1},
    {"pig1", "Phill", "pigs", 1, 4, 320, 125, 175, -110, -1, -1, -1},
    {"pig2", "Jim", "pigs", 1, 4, 302, 140, 175, -110, -1, -1, -1},
    {"pig3", "Larry", "pigs", 1, 4, 314, 158, 157, -120, -1, -1, -1},
    {"pig4", "Willy", "pigs", 1, 4, 310, 168, 125, -100, -1, -1, -1},
    {"elephant", "Ellie", "africa", 1, 2, 320, 110, 150, -120, -1, -1, -1},
    {"gorilla", "Harambe", "africa", 1, 2, 220, 350, 120, -100, 681, 0, -1},
    {"lion", "Leo", "africa", 1, 2, 305, 183, 150, -120, 480, 0, -1},
    {"buffalo", "Daryll", "africa", 1, 3, 308, 188, 135, -150, 480, 0, -1},
    {"dog1", "Skippy", "dogs", 1, 3, 305, 135, 143, -115, 480, 0, -1},
    {"dog2", "Cloe", "dogs", 1, 4, 307, 188, 144, -145, 480, 0, -1},
    {"dog3", "lucky", "dogs", 1, 3, 262, 150, 135, -120, 480, 0, -1},
    {"dog4", "lucky", "dogs", 1, 3, 262, 150, 135, -120, 480, 0, -1},
    {"eyes", "Raphael", "human", 1, 2, 275, 135, 155, -130, 480, 0, -1},
    {"mouth", "Jephry", "human", 1, 1, 290, 168, 155, -130, 480, 0, 1},
    {"hand", "Handy", "human", 1, 4, 280, 384, 11, -140, 480, 0, 0},
    {"nose", "Jephry", "human", 1, 1, 38, 347, 11, -140, 480, 0, 0},
};

TEST(GameAnimals, EveryRecordInOrderWithItsScalars) {
  const AnimalTemplate catalogue = fixedCatalogue(100);
  const auto& records = catalogue.animalTemplates();
  // Must stop the test on a mismatch, because the loop indexes records by the length of kAll and
  // would read past the end of a shorter catalogue.
  ASSERT_EQ(records.size(), kAll.size());
  for (std::size_t i = 0; i < kAll.size(); ++i) {
    const Scalars& e = kAll[i];
    const AnimalRecord& r = records[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(r.id, e.id);
    EXPECT_EQ(r.name, e.name);
    EXPECT_EQ(r.world, e.world);
    EXPECT_EQ(r.stage, e.stage);
    EXPECT_EQ(r.teats.size(), e.teats);
    EXPECT_EQ(r.milkX, e.milkX);
    EXPECT_EQ(r.milkY, e.milkY);
    EXPECT_EQ(r.milkWidth, e.milkWidth);
    EXPECT_EQ(r.milkLvL, e.milkLvL);
    EXPECT_EQ(r.height.value_or(-1), e.height);
    EXPECT_EQ(r.startY.value_or(-1), e.startY);
    // Keeps three states apart: mouth gives 1, hand gives 0 and pig1, which has no such flag,
    // gives -1.
    EXPECT_EQ(r.milkAboveTeat ? int(*r.milkAboveTeat) : -1, e.milkAboveTeat);
    // This value and the three after it are the same for every record, so they have no column in
    // kAll.
    EXPECT_EQ(r.minimumScale, 0.8);
    EXPECT_EQ(r.amountNeededToMilk, 1.6);
    EXPECT_EQ(r.milkSound1, "milking.wav");
    EXPECT_EQ(r.milkSound2, "milksplash.wav");
  }
}

TEST(GameAnimals, TellingTeatRowsExactly) {
  using Row = std::vector<double>;
  // A row lists x, y, w, h and the two squirt offsets, in the order in which the loop below builds
  // its Row; both must change together. The numbers are whole, so comparing doubles exactly is
  // sound.
  const std::vector<std::pair<std::string, std::vector<Row>>> rows = {
      {"cow1",
       {{59, 154, 75, 105, 8, 95},
        {129, 160, 65, 111, -3, 95},
        {194, 198, 65, 88, -3, 140},
        {271, 211, 60, 90, -3, 140}}},
      {"goat1", {{60, 183, 70, 104, -6, 100}, {241, 138, 120, 131, 9, 100}}},
      {"buffalo",
       {{50, 160, 73, 127, -10, 150},
        {135, 160, 110, 162, -30, 150},
        {270, 195, 76, 106, -8, 150}}},
      {"nose", {{157, 60, 116, 213, 0, 130}}},
  };
  const AnimalTemplate catalogue = fixedCatalogue(100);
  for (const auto& [id, teats] : rows) {
    SCOPED_TRACE(id);
    const AnimalRecord* r = catalogue.find(id);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->teats.size(), teats.size());
    for (std::size_t i = 0; i < teats.size(); ++i) {
      const TeatRecord& t = r->teats[i];
      // The parentheses around Row keep the commas inside the braces from being taken as
      // separators between macro arguments.
      EXPECT_EQ((Row{t.x, t.y, t.w, t.h, t.squirtXOff, t.squirtYOff}), teats[i])
          << "teat " << i + 1;
    }
  }
  // The list order is the teat number, not left to right.
  const AnimalRecord* hand = catalogue.find("hand");
  ASSERT_EQ(hand->teats.size(), 4u);
  EXPECT_EQ((Row{hand->teats[0].x, hand->teats[1].x, hand->teats[2].x, hand->teats[3].x}),
            (Row{94, 47, 143, 204}));
}

TEST(GameAnimals, ArtPathsFollowThePatternWithItsExceptions) {
  const AnimalTemplate catalogue = fixedCatalogue(100);
  for (const AnimalRecord& r : catalogue.animalTemplates()) {
    SCOPED_TRACE(r.id);
    const std::string dir = "animals/" + r.world + "/" + r.id + "/";
    EXPECT_EQ(r.animalBG, dir + "bg.png");
    // cow1 is the exception, with cowMB.png where the pattern would give cow1MB.png; goat1 follows
    // it with animals/goats/goat1/goat1MB.png.
    const std::string mb = r.id == "cow1" ? dir + "cowMB.png" : dir + r.id + "MB.png";
    EXPECT_EQ(r.animalMB, mb);
    EXPECT_EQ(r.animalMilk, r.id == "elephant" ? dir + "elephantMilk.png" : dir + "milk.png");
    EXPECT_EQ(r.milkTicker, r.id == "elephant" ? dir + "elephantTicker.png" : dir + "ticker.png");
  }
}

TEST(GameAnimals, CatalogueDataNoBehaviourReads) {
  const AnimalTemplate catalogue = fixedCatalogue(100);
  struct Case {
    const char* id;
    const char* vocal;
    double rage;
    int hasPail, overlay;  // -1 absent
    const char* animal;
  };
  // The rows pick out the differences: cow4 has neither flag, pig3 has overlay set, and the last
  // column drops the number for cow1 but keeps it for dog2.
  for (const Case& c : std::vector<Case>{{"cow1", "moo.wav", 0.4, 1, 0, "cow"},
                                         {"cow4", "moo.wav", 0.4, -1, -1, "cow"},
                                         {"goat2", "maaa.wav", 0.3, 1, 0, "goat"},
                                         {"pig3", "oink.wav", 0.5, 1, 1, "pig"},
                                         {"lion", "trumpet.wav", 0.7, 1, 0, "lion"},
                                         {"dog2", "trumpet.wav", 0.7, 1, 0, "dog2"},
                                         {"nose", "trumpet.wav", 0.7, 1, 0, "nose"}}) {
    SCOPED_TRACE(c.id);
    const AnimalRecord& r = *catalogue.find(c.id);
    EXPECT_EQ(r.vocalSound, c.vocal);
    EXPECT_EQ(r.rateOfRage, c.rage);
    EXPECT_EQ(r.hasPail ? int(*r.hasPail) : -1, c.hasPail);
    EXPECT_EQ(r.overlay ? int(*r.overlay) : -1, c.overlay);
    EXPECT_EQ(r.animal, c.animal);
    EXPECT_EQ(r.usage, (std::vector<int>{10, 10, 10, 10}));
    EXPECT_EQ(r.milkFactor, 1000);
    EXPECT_EQ(r.milkLimit, 0.075);
  }
}

TEST(GameAnimals, BucketsOfMilkIsOneDrawPerRecordInListOrder) {
  std::vector<std::pair<long long, long long>> calls;
  long long next = 100;
  // Returns 100, 101, 102 and so on, so each record's value tells which draw it received. The 24th
  // draw returns 123, hence 1.23 for the last record.
  const AnimalTemplate catalogue([&](long long lo, long long hi) {
    calls.emplace_back(lo, hi);
    return next++;
  });
  // An exact count also rules out a record drawing twice or a draw being thrown away.
  ASSERT_EQ(calls.size(), 24u);
  for (const auto& c : calls) EXPECT_EQ(c, (std::pair<long long, long long>{100, 150}));
  const auto& records = catalogue.animalTemplates();
  EXPECT_DOUBLE_EQ(records.front().bucketsOfMilk, 1.00);
  EXPECT_DOUBLE_EQ(records[1].bucketsOfMilk, 1.01);
  EXPECT_DOUBLE_EQ(records.back().bucketsOfMilk, 1.23);
}

TEST(GameAnimals, RandomDrawStaysInHundredthsFromOneToOneAndAHalf) {
  std::set<long long> seen;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    engine::Random random(seed);
    const AnimalTemplate catalogue(random);
    for (const AnimalRecord& r : catalogue.animalTemplates()) {
      // Scaling back by 100 can miss the whole number by a rounding error, so the value is first
      // held to within 1e-9 of an integer and then rounded for the range checks.
      const double h = r.bucketsOfMilk * 100;
      EXPECT_NEAR(h, std::round(h), 1e-9);
      EXPECT_GE(std::llround(h), 100);
      EXPECT_LE(std::llround(h), 150);
      seen.insert(std::llround(h));
    }
  }
  // Independent draws per record: 480 draws cover both ends and most of the 51 values.
  EXPECT_TRUE(seen.count(100) && seen.count(150));
  // With uniform draws, the chance that one given value never comes up in 480 tries is
  // (50/51)^480, about 0.00007, so a bound of 40 leaves plenty of room.
  EXPECT_GT(seen.size(), 40u);
}

TEST(GameAnimals, FindTakesTheFirstMatchingIdOrNothing) {
  const AnimalTemplate catalogue = fixedCatalogue(120);
  ASSERT_NE(catalogue.find("dog4"), nullptr);
  EXPECT_EQ(catalogue.find("dog4")->id, "dog4");
  // Comparing addresses shows that find points into the catalogue's own list rather than at a
  // copy. Index 19 follows four cows, four goats, four pigs, four africa records and three dogs.
  EXPECT_EQ(catalogue.find("dog4"), &catalogue.animalTemplates()[19]);
  EXPECT_EQ(catalogue.find("unicorn"), nullptr);
  EXPECT_EQ(catalogue.find(""), nullptr);
}

TEST(GameAnimals, MalformedDocumentsGiveNoRecords) {
  const nlohmann::json good = nlohmann::json::parse(R"([{"id":"a","name":"A","world":"cows",
    "animalBG":"b","animalMB":"m","animalMilk":"k","milkTicker":"t","milkX":1,"milkY":2,
    "milkWidth":3,"milkLvL":-4,"teats":[{"x":1,"y":2,"w":3,"h":4,"squirt_x_off":5,"squirt_y_off":6}],
    "MinimumScale":0.8,"AmountNeededToMilk":1.6,"milk_sound1":"s1","milk_sound2":"s2"}])");
  // The unbroken document has to parse, or the empty results below would prove nothing about the
  // single change made in each.
  EXPECT_EQ(AnimalTemplate::parse(good).size(), 1u);
  EXPECT_FALSE(AnimalTemplate::parse(good)[0].height.has_value());

  // Both helpers change a fresh copy of good, so one case's damage never carries over into the
  // next.
  auto without = [&](const char* key) {
    nlohmann::json d = good;
    d[0].erase(key);
    return d;
  };
  auto with = [&](const char* key, nlohmann::json v) {
    nlohmann::json d = good;
    d[0][key] = std::move(v);
    return d;
  };
  // One missing or wrongly typed member, even inside a teat, must empty the result. Numbers given
  // as text are not converted: "-4" is refused where -4 is accepted.
  const std::vector<std::pair<const char*, nlohmann::json>> bad = {
      {"not a list", nlohmann::json::object()},
      {"no id", without("id")},
      {"no teats", without("teats")},
      {"empty teats", with("teats", nlohmann::json::array())},
      {"text milkLvL", with("milkLvL", "-4")},
      {"teat without h", with("teats", nlohmann::json::parse(R"([{"x":1,"y":2,"w":3}])"))},
  };
  for (const auto& [what, doc] : bad) EXPECT_TRUE(AnimalTemplate::parse(doc).empty()) << what;
}

}  // namespace
}  // namespace app
