// The level select: rows from the saved worlds, buying a world, lock marks and the count-up.
#include "app/menus/LevelSelectScene.h"

#include <map>

#include "app/game/CoinOffer.h"
#include "app/game/GameScene.h"
#include "app/game/RoundModel.h"
#include "app/game/TeatGrip.h"
#include "engine/automation/Automation.h"
#include "support/Game.h"

namespace test {
namespace {

using LevelSelectTest = GameTest;

// Expects the menu to be on screen, since "band1" is a menu button. The checks are EXPECT, not
// ASSERT, because the function returns a reference: a failure here is recorded and the calling
// test carries on. Handing back the same game lets a launch be wrapped in the call.
Game& toLevelSelect(Game& g) {
  EXPECT_TRUE(g.tap("band1"));
  g.advance(800);
  EXPECT_EQ(g.scene(), "LevelSelectScene");
  return g;
}

// What the end of a round leaves behind for the level select: the coins credited, and the
// amount and the flag for its count-up.
void creditAsARound(Game& g, double credited) {
  // The balance already holds the credited coins before the level select shows, so the count-up
  // has to begin below it: with 10,000 coins and 40 credited the balance reads 10,040 and the
  // label starts at 10,000. Call this before entering the level select.
  g.app->user.giveUserCoins(credited);
  g.app->round.prevCoins = credited;
  g.app->round.showDoubledScore = true;
}

// Counts a hidden object like a visible one. A removed group is not counted itself, but its
// children are still walked.
int countNamed(engine::DisplayObject& root, const std::string& name) {
  int n = root.name == name && !root.isRemoved() ? 1 : 0;
  if (auto* grp = dynamic_cast<engine::Group*>(&root))
    for (std::size_t i = 0; i < grp->numChildren(); ++i) n += countNamed(grp->child(i), name);
  return n;
}

// The empty string must come back empty, and a leading digit or capital must stay as it is.
TEST(FirstToUpper, UpperCasesOnlyALeadingLowerCaseLetter) {
  const std::pair<const char*, const char*> cases[] = {
      {"cows", "Cows"}, {"africa", "Africa"}, {"Goats", "Goats"}, {"", ""}, {"1abc", "1abc"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(app::firstToUpper(in), out) << in;
}

TEST_F(LevelSelectTest, RowsShowTheSavedWorlds) {
  auto& g = toLevelSelect(launchToMenu());
  EXPECT_EQ(g.textOf("world_cows"), "Cows");
  EXPECT_EQ(g.textOf("world_human"), "Human");
  for (const char* id : {"cow1", "cow2", "cow3", "cow4"}) EXPECT_NE(g.find(id), nullptr) << id;
  // An animal of a locked world has no object under its own id; one named with the prefix
  // "missing_" stands in its place.
  for (const char* id : {"goat1", "lion", "eyes"}) {
    EXPECT_EQ(g.find(id), nullptr) << id;
    EXPECT_NE(g.find(std::string("missing_") + id), nullptr) << id;
  }
  EXPECT_EQ(g.textOf("price_goats"), "x10,000");
  EXPECT_EQ(g.textOf("price_human"), "x50,000");
  // Every price at one size, each coin just left of its price.
  const double size = g.find<engine::Text>("price_goats")->options().size;
  // The cows are left out because they are already owned and have no price or Buy button.
  for (const char* world : {"goats", "pigs", "africa", "dogs", "human"}) {
    SCOPED_TRACE(world);
    auto* price = g.find<engine::Text>(std::string("price_") + world);
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->options().size, size);
    // The coin's right edge plus a gap of 3 must meet the price's left edge, so a longer price
    // moves its coin with it. The small tolerance only absorbs floating-point rounding.
    EXPECT_NEAR(g.find(std::string("priceCoin_") + world)->contentBounds().x +
                    g.find(std::string("priceCoin_") + world)->contentBounds().w + 3,
                price->contentBounds().x, 1e-6);
  }
  EXPECT_EQ(g.find("buy_cows"), nullptr);
  EXPECT_EQ(g.textOf("userCoinsAmount"), "x10,000");
}

// The boundary case of the purchase: the starting balance of 10,000 equals the price, and an equal
// balance is enough. The test after this one takes the other side of the boundary, with 9,999.
TEST_F(LevelSelectTest, BuyingGoatsWithExactlyTheirPriceLeavesZeroAndShowsTheirAnimals) {
  auto& g = toLevelSelect(launchToMenu());
  ASSERT_TRUE(g.tap("buy_goats"));
  EXPECT_TRUE(g.find("sureGroup")->isVisible);
  ASSERT_TRUE(g.tap("yes"));
  g.advance(300);
  EXPECT_EQ(g.scene(), "LevelSelectScene");
  EXPECT_EQ(g.app->user.coins(), 0);
  EXPECT_EQ(g.textOf("userCoinsAmount"), "x0");
  // The animals are looked up by name again after the purchase rather than through pointers taken
  // before it.
  for (const char* id : {"goat1", "goat2", "goat3", "goat4"}) EXPECT_NE(g.find(id), nullptr) << id;
  EXPECT_EQ(g.find("buy_goats"), nullptr);
  EXPECT_NE(g.find("buy_pigs"), nullptr);
  // Saved on the device at once, whatever the server says.
  EXPECT_EQ(g.readDocument("WORLDS.json")["goats"]["unlocked"], true);
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 0);
  EXPECT_TRUE(g.logged("Started buying goats world"));
  EXPECT_TRUE(g.logged("Bought goats world"));
  if (haveServer()) {
    g.settle(1500);
    const auto players = server_->players();
    ASSERT_EQ(players.size(), 1u);
    // The tabs on both sides make the match a whole field of the player's row, not a part of some
    // longer text.
    EXPECT_NE(players[0].find("\tgoats\t"), std::string::npos) << players[0];
  }
}

TEST_F(LevelSelectTest, OneCoinShortShowsTheNotEnoughAlertAndChangesNothing) {
  auto& g = launchToMenu();
  // One coin is taken while the menu is still showing, so the scene opens with 9,999 against a
  // price of 10,000.
  g.app->user.reduceCoinsByAmmount(1);
  toLevelSelect(g);
  ASSERT_TRUE(g.tap("buy_goats"));
  ASSERT_TRUE(g.tap("yes"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("not_enough_coins_title"));
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("not_enough_coins"));
  g.pressAlert();
  g.advance(100);
  // Dismissing the alert also closes the purchase panel, so another try starts from the Buy
  // button.
  EXPECT_FALSE(g.find("sureGroup")->isVisible);
  EXPECT_EQ(g.app->user.coins(), 9999);
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 9999);
  EXPECT_EQ(g.readDocument("WORLDS.json")["goats"]["unlocked"], false);
  EXPECT_NE(g.find("buy_goats"), nullptr);
  // The two spaces before the world's name belong to the expected text.
  EXPECT_TRUE(g.logged("Not enough coins for  goats"));
}

TEST_F(LevelSelectTest, NoCloseOrAYesReleasedOutsideBuyNothing) {
  auto& g = toLevelSelect(launchToMenu());
  // Each pass opens the panel afresh, so the second button is tried on a panel that was closed and
  // opened again.
  for (const char* button : {"no", "close"}) {
    ASSERT_TRUE(g.tap("buy_goats"));
    ASSERT_TRUE(g.tap(button)) << button;
    EXPECT_FALSE(g.find("sureGroup")->isVisible) << button;
  }
  EXPECT_TRUE(g.logged("Cancelled buying goats world"));
  ASSERT_TRUE(g.tap("buy_goats"));
  auto* yes = g.findVisible("yes");
  ASSERT_NE(yes, nullptr);
  const auto b = yes->contentBounds();
  // The press lands in the middle of the button, then slides to a point 30 left of and 30 above
  // its top-left corner before the release. The button must act on where the finger lifts, not on
  // where it went down.
  g.touch(engine::TouchPhase::Began, {b.x + b.w / 2, b.y + b.h / 2});
  g.touch(engine::TouchPhase::Moved, {b.x - 30, b.y - 30});
  g.touch(engine::TouchPhase::Ended, {b.x - 30, b.y - 30});
  g.advance(300);
  EXPECT_EQ(g.app->user.coins(), 10000);
  EXPECT_EQ(g.readDocument("WORLDS.json")["goats"]["unlocked"], false);
}

// The centre of the front-most visible picture ending in `image`, as the test driver finds it.
std::optional<engine::Point> centreOfImage(engine::Automation& drv, const std::string& image) {
  // Bounds come as x, y, width, height, so bounds of 10, 20, 40, 60 give the centre 30, 50. The
  // "ok" test comes first, so the matches are only read from an answer that succeeded.
  const json found = drv.handle({{"op", "find"}, {"image", image}});
  if (!found.value("ok", false) || found["matches"].empty()) return std::nullopt;
  const auto& b = found["matches"][0]["bounds"];
  return engine::Point{b[0].get<double>() + b[2].get<double>() / 2,
                       b[1].get<double>() + b[3].get<double>() / 2};
}

// Records where four buttons sit while they can still be reached, opens the panel, then taps those
// same places. A tap that got through would show as a changed scene, an overlay, a closed panel or
// a new analytics event.
TEST_F(LevelSelectTest, ThePurchasePanelShadesTheWholeScreenAndNothingBehindItReacts) {
  // A tall screen, so that a second Buy button shows beside the first.
  auto& g = toLevelSelect(launchToMenu({.pixelWidth = 640, .pixelHeight = 1136}));
  engine::Automation drv(*g.rt);
  const auto& area = g.rt->content();
  struct Target {
    const char* image;
    std::optional<engine::Point> at;
  };
  Target behind[] = {{"graphics/profileButton.png", {}},
                     {"cow4Button.png", {}},
                     {"graphics/marketStuff/buyButton.png", {}},
                     {"Buttons/ArrowButton.png", {}}};
  // The single equals sign is meant: it stores the centre and checks that one was found. Stopping
  // here on a miss is what allows the later loop to use the stored point without testing it again.
  for (auto& t : behind) ASSERT_TRUE(t.at = centreOfImage(drv, t.image)) << t.image;
  // The front-most Buy button is the last row's; the goats' is the one to open the panel with.
  auto* goats = g.find("buy_goats");
  ASSERT_NE(goats, nullptr);
  const auto gb = goats->contentBounds();
  ASSERT_TRUE(drv.handle({{"op", "tap"}, {"x", gb.x + gb.w / 2}, {"y", gb.y + gb.h / 2}})["ok"]);
  g.advance(100);
  ASSERT_TRUE(g.find("sureGroup")->isVisible);

  // The shade is the panel's bottom layer.
  auto* panel = g.find<engine::Group>("sureGroup");
  ASSERT_TRUE(panel && panel->numChildren() > 0);
  const auto shade = panel->child(0).contentBounds();
  EXPECT_EQ(shade.x, 0);
  EXPECT_EQ(shade.y, 0);
  EXPECT_EQ(shade.w, area.width);
  EXPECT_EQ(shade.h, area.height);

  // Taken after the panel has opened, so that events from opening it are not blamed on the taps
  // that follow.
  const auto eventsBefore = g.rt->analytics().events().size();
  for (const auto& t : behind) {
    SCOPED_TRACE(t.image);
    ASSERT_TRUE(drv.handle({{"op", "tap"}, {"x", t.at->x}, {"y", t.at->y}})["ok"]);
    // About as long as a scene change is given elsewhere in these tests, so one started by the tap
    // would have time to show.
    g.advance(700);
    EXPECT_EQ(g.scene(), "LevelSelectScene");
    EXPECT_EQ(g.overlay(), std::nullopt);
    EXPECT_TRUE(g.find("sureGroup")->isVisible);
  }
  EXPECT_EQ(g.rt->analytics().events().size(), eventsBefore) << "something behind the panel acted";
  // The panel's own buttons still work.
  ASSERT_TRUE(g.tap("no"));
  EXPECT_FALSE(g.find("sureGroup")->isVisible);
}

// Every object of the drawn tree with its name, as the test driver tells it.
void namedIn(const json& node, std::map<std::string, std::vector<engine::Rect>>& out) {
  // Nodes without a name are skipped, but their children are still visited. Several objects may
  // share a name, so each name keeps a list of bounds. The map is added to and not cleared, so the
  // caller passes an empty one for each screen.
  if (node.contains("name")) {
    const auto& b = node["bounds"];
    out[node["name"].get<std::string>()].push_back(
        {b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()});
  }
  if (node.contains("children"))
    for (const auto& c : node["children"]) namedIn(c, out);
}

// Rectangles are apart when a gap on either axis separates them, and touching edges count as
// apart: one spanning 0 to 10 and another starting at 10 do not overlap.
bool apart(const engine::Rect& a, const engine::Rect& b) {
  return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
}

TEST_F(LevelSelectTest, LabelsKeepClearOfTheirPicturesAndButtonsInEveryLanguage) {
  struct Screen {
    int pixelWidth, pixelHeight;
  };
  // Two screen sizes and three languages make six launches. The checks use only the bounds the
  // driver reports, so the frames need not be rendered.
  for (const Screen screen : {Screen{320, 480}, Screen{1080, 1920}}) {
    for (const char* language : {"en-US", "es-ES", "ar-EG"}) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(screen.pixelWidth));
      auto& g = launchToMenu({.pixelWidth = screen.pixelWidth,
                              .pixelHeight = screen.pixelHeight,
                              .language = language,
                              .render = false});
      engine::Automation drv(*g.rt);
      const double w = g.rt->content().width;
      std::map<std::string, std::vector<engine::Rect>> menu;
      namedIn(drv.handle({{"op", "tree"}})["tree"], menu);
      const char* pictures[] = {"graphics/milk-barn.png", "graphics/frothify.png",
                                "graphics/videos.png", "graphics/store.png"};
      // Bands are numbered from 1 and the pictures from 0, hence the minus one.
      for (int band = 1; band <= 4; ++band) {
        const auto picture = drv.handle({{"op", "find"}, {"image", pictures[band - 1]}})["matches"];
        ASSERT_EQ(picture.size(), 1u) << pictures[band - 1];
        const auto& pb = picture[0]["bounds"];
        const engine::Rect pic{pb[0].get<double>(), pb[1].get<double>(), pb[2].get<double>(),
                               pb[3].get<double>()};
        const auto& labels = menu["bandLabel" + std::to_string(band)];
        // Indexing the map creates an empty list for an unknown name, so without this check a
        // missing label would pass the loop below unseen.
        ASSERT_FALSE(labels.empty()) << band;
        for (const auto& label : labels) {
          EXPECT_TRUE(apart(label, pic)) << "band " << band << " label runs into its picture";
          EXPECT_GE(label.x, 0) << band;
          EXPECT_LE(label.x + label.w, w) << band;
        }
      }

      toLevelSelect(g);
      // A separate map from the menu's, so that names from the two scenes cannot mix.
      std::map<std::string, std::vector<engine::Rect>> rows;
      namedIn(drv.handle({{"op", "tree"}})["tree"], rows);
      for (const char* world : {"goats", "pigs", "africa", "dogs", "human"}) {
        SCOPED_TRACE(world);
        const std::string key(world);
        ASSERT_EQ(rows["buy_" + key].size(), 1u);
        // The Buy button's list was just checked to hold one entry. The others use at(0), which
        // throws and fails the test if the object is missing.
        const auto buy = rows["buy_" + key][0], price = rows["price_" + key].at(0);
        const auto coin = rows["priceCoin_" + key].at(0), name = rows["world_" + key].at(0);
        EXPECT_TRUE(apart(price, buy)) << "the price runs into the Buy button";
        EXPECT_TRUE(apart(coin, price));
        EXPECT_TRUE(apart(name, coin)) << "the price's coin runs into the world's name";
        EXPECT_LE(buy.x + buy.w, w) << "the Buy button runs off the screen";
      }
    }
  }
}

TEST_F(LevelSelectTest, AMilkedAnimalShowsItsLockAndRefusesARound) {
  // Two minutes before noon puts the lock in the morning half of the day, so a small clock change
  // is enough to leave it. The animal is locked before the scene opens so that its mark is there
  // on arrival.
  auto& g = launchToMenu({.wallClock = localTime(2026, 5, 5, 11, 58)});
  g.app->constants.lockAnimalById("cow1");
  toLevelSelect(g);
  EXPECT_TRUE(g.find("lock_cow1")->isVisible);
  EXPECT_FALSE(g.find("lock_cow2")->isVisible);
  ASSERT_TRUE(g.tap("cow1"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("cant_milk_title"));
  EXPECT_EQ(g.alert()->message, g.app->getLingwickString("cant_milk_msg"));
  g.pressAlert();
  g.advance(300);
  EXPECT_EQ(g.scene(), "LevelSelectScene");

  // Across noon the mark stays until the scene shows again, but a release starts the round.
  g.rt->clock().setLocal(localTime(2026, 5, 5, 12, 1));
  g.advance(100);
  EXPECT_TRUE(g.find("lock_cow1")->isVisible);
  ASSERT_TRUE(g.tap("cow1"));
  EXPECT_FALSE(g.alert().has_value());
  g.advance(600);
  EXPECT_EQ(g.scene(), "GameScene");
  EXPECT_EQ(g.app->constants.currentStagePlayed, "cow1");
}

// Guards the rule that one refresh reads the clock once for all marks. If each animal read it
// separately, cow1 would be judged on 5 May and the other three on 6 May, where the lock no longer
// holds, and their marks would vanish.
TEST_F(LevelSelectTest, LockMarksShownAsMidnightFallsAllComeFromOneMoment) {
  auto& g = launchToMenu({.wallClock = localTime(2026, 5, 5, 23, 0)});
  for (const char* id : {"cow1", "cow2", "cow3", "cow4"}) g.app->constants.lockAnimalById(id);
  toLevelSelect(g);
  auto* scene = dynamic_cast<app::LevelSelectScene*>(g.rt->scenes().find("LevelSelectScene"));
  ASSERT_NE(scene, nullptr);
  // The marks are refreshed as midnight falls: the first read sees 23:59:59, the rest 00:00:00.
  std::tm last = localTime(2026, 5, 5, 23, 59);
  // mktime works in whole minutes here, so 59 seconds are added to reach 23:59:59; one more second
  // is midnight.
  const std::int64_t before = static_cast<std::int64_t>(std::mktime(&last)) + 59;
  // The counter lives inside the lambda, which is why it is mutable: the first call returns the
  // second before midnight, every later call midnight itself.
  g.rt->clock().setWallSource(
      [before, reads = 0]() mutable { return reads++ == 0 ? before : before + 1; });
  scene->refreshUnavailibity();
  // Removed straight after the refresh, so that the counting source serves that call only.
  g.rt->clock().setWallSource({});
  for (const char* id : {"lock_cow1", "lock_cow2", "lock_cow3", "lock_cow4"})
    EXPECT_TRUE(g.find(id)->isVisible) << id;
}

TEST_F(LevelSelectTest, TwoFingersOnTwoAnimalsStartOneRoundOnTheAnimalReleasedFirst) {
  auto& g = toLevelSelect(launchToMenu());
  g.rt->input().setMultitouch(true);  // as it stays after any round
  auto centre = [&](const char* id) {
    const auto b = g.find(id)->contentBounds();
    return engine::Point{b.x + b.w / 2, b.y + b.h / 2};
  };
  const engine::Point first = centre("cow1"), second = centre("cow2");
  g.touch(engine::TouchPhase::Began, first, 1);
  g.touch(engine::TouchPhase::Began, second, 2);
  g.advance(50);
  g.touch(engine::TouchPhase::Ended, first, 1);
  g.advance(100);  // into the fade to the round
  // Confirms that the second finger lifts while the scene change is under way; otherwise the
  // release below would not test what it is meant to.
  ASSERT_TRUE(g.rt->scenes().isBusy());
  g.touch(engine::TouchPhase::Ended, second, 2);
  g.advance(600);
  ASSERT_EQ(g.scene(), "GameScene");
  EXPECT_EQ(g.app->constants.currentStagePlayed, "cow1");
  auto* round = dynamic_cast<app::GameScene*>(g.rt->scenes().find("GameScene"));
  ASSERT_NE(round, nullptr);
  // The round's own animal is checked as well as the stored stage name, since a late second
  // release could change one without the other.
  EXPECT_EQ(round->model().animal().id, "cow1");
  EXPECT_TRUE(g.logged("User milking cow1"));
  EXPECT_FALSE(g.logged("User milking cow2"));
  // Back on the level select, cow2's button is at rest, not left in its pressed picture.
  round->quitGameFromPaused();
  g.advance(600);
  ASSERT_EQ(g.scene(), "LevelSelectScene");
  auto* cow2 = g.find<engine::Button>("cow2");
  ASSERT_NE(cow2, nullptr);
  EXPECT_FALSE(cow2->isPressed());
}

TEST_F(LevelSelectTest, FreeAnimalsMirrorThemselvesWithinTenSecondsAndAMilkedOneStaysStill) {
  auto& g = launchToMenu();
  g.app->constants.lockAnimalById("cow3");
  toLevelSelect(g);
  std::map<std::string, int> flips;
  std::map<std::string, double> last;
  for (const char* id : {"cow1", "cow2", "cow3", "cow4"}) last[id] = g.find(id)->xScale;
  // 105 steps of 100 ms cover 10.5 seconds, a little past the ten-second limit. The scale is
  // sampled once a step, and a flip is counted when it differs from the sample before.
  for (int i = 0; i < 105; ++i) {
    g.advance(100);
    for (auto& [id, scale] : last) {
      const double now = g.find(id)->xScale;
      if (now != scale) ++flips[id];
      scale = now;
    }
  }
  EXPECT_GE(flips["cow1"], 1);
  EXPECT_GE(flips["cow2"], 1);
  EXPECT_GE(flips["cow4"], 1);
  EXPECT_EQ(flips["cow3"], 0);
  // The mirroring must jump between 1 and -1; any value between them would mean a squashed
  // picture.
  for (const auto& [id, scale] : last) EXPECT_TRUE(scale == 1 || scale == -1) << id;
}

// One burst is due for each full 250 coins: 600 gives 2 and 20 gives none. A single coin is
// credited without any counting.
struct CountUpCase {
  double credited;
  int bursts;
  bool countsUp;
};

TEST_F(LevelSelectTest, AfterARoundTheBalanceCountsUpWithABurstPer250Coins) {
  const CountUpCase cases[] = {{20, 0, true}, {600, 2, true}, {1, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credited);
    auto& g = launchToMenu();
    toLevelSelect(g);
    // The scene is visited and left before the coins are credited, so the count-up is tested on a
    // return to the level select, as after a round.
    ASSERT_TRUE(g.tap("back"));
    g.advance(800);
    const double before = g.app->user.coins();
    creditAsARound(g, c.credited);
    ASSERT_TRUE(g.tap("band1"));
    const std::string final = "x" + app::commaValue(before + c.credited);
    bool sawCounting = false;
    int maxBursts = 0;
    // 150 frames at 60 a second are 2.5 seconds, starting right after the tap. The early frames
    // can fall before the scene exists, and those are skipped.
    for (int i = 0; i < 150; ++i) {
      g.rt->step(1000.0 / 60);
      auto* scene = g.rt->scenes().find("LevelSelectScene");
      if (!scene) continue;
      // Keeps the largest number of bursts present in one frame, not a running total.
      maxBursts = std::max(maxBursts, countNamed(scene->view(), "coinBurst"));
      if (g.scene() == "LevelSelectScene" && g.textOf("userCoinsAmount") != final)
        sawCounting = true;
    }
    EXPECT_EQ(sawCounting, c.countsUp);
    EXPECT_EQ(maxBursts, c.bursts);
    // Both values must be spent by the count-up, or the next visit would play it again for the
    // same coins.
    EXPECT_FALSE(g.app->round.showDoubledScore);
    EXPECT_EQ(g.app->round.prevCoins, 0);
    g.advance(2000);
    EXPECT_EQ(g.textOf("userCoinsAmount"), final);
  }
}

TEST_F(LevelSelectTest, CountUpStepsByOneThenByNine) {
  auto& g = launchToMenu();
  creditAsARound(g, 40);
  toLevelSelect(g);
  auto* scene = dynamic_cast<app::LevelSelectScene*>(g.rt->scenes().find("LevelSelectScene"));
  ASSERT_NE(scene, nullptr);
  // Restart from a known frame so the steps can be read one by one.
  scene->updateCoinsAnim(40);
  std::vector<std::string> seen{g.textOf("userCoinsAmount")};
  for (int i = 0; i < 14 && scene->countUpRunning(); ++i) {
    g.rt->step(1000.0 / 60);
    seen.push_back(g.textOf("userCoinsAmount"));
  }
  // Nine steps of one lead to 10,009, then steps of nine to 10,018, 10,027 and 10,036. A further
  // nine would give 10,045, so the last step stops at the balance of 10,040. The loop's bound
  // leaves room for one step more than expected, so a count-up that runs on fails the comparison.
  const std::vector<std::string> expected = {"x10,000", "x10,001", "x10,002", "x10,003", "x10,004",
                                             "x10,005", "x10,006", "x10,007", "x10,008", "x10,009",
                                             "x10,018", "x10,027", "x10,036", "x10,040"};
  EXPECT_EQ(seen, expected);
}

TEST_F(LevelSelectTest, BackDuringACountUpShowsTheFinalBalanceFirst) {
  auto& g = launchToMenu();
  creditAsARound(g, 5000);
  toLevelSelect(g);
  auto* scene = dynamic_cast<app::LevelSelectScene*>(g.rt->scenes().find("LevelSelectScene"));
  // A credit of 5,000 is large enough for the count-up to be still running when the scene has
  // finished opening.
  ASSERT_TRUE(scene && scene->countUpRunning());
  ASSERT_TRUE(g.tap("back"));
  EXPECT_FALSE(scene->countUpRunning());
  // The label is looked up in the level select by name because the tap has already started the way
  // back to the menu.
  EXPECT_EQ(g.findIn<engine::Text>("LevelSelectScene", "userCoinsAmount")->text(), "x15,000");
}

}  // namespace
}  // namespace test
