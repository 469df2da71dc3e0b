// The prize store and its entries overlay: products and pictures from the real server (or, for
// replies the real server never writes, a small one of the test's own), pages, and buying
// entries with coins.
#include "app/prizes/StoreScene.h"

#include <condition_variable>
#include <mutex>

#include "app/core/GameConstants.h"
#include "app/prizes/EntryScene.h"
#include "engine/backend/Renderer.h"
#include "engine/widget/Scroller.h"
#include "support/Game.h"

namespace test {
namespace {

class StoreTest : public GameTest {
 protected:
  // Runs an admin command on the test's server and returns what it printed.
  std::string admin(std::vector<std::string> args) {
    std::vector<std::string> argv = {ServerProcess::binary(), "admin", "--data",
                                     (root_ / "server").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCapture(argv);
  }
  // Total entries the server holds for a product, from the admin's product table.
  long serverEntries(int productId) {
    std::istringstream in(admin({"product", "list"}));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string id, coins, active, picture, entries;
      std::getline(row, id, '\t');
      std::getline(row, coins, '\t');
      std::getline(row, active, '\t');
      std::getline(row, picture, '\t');
      std::getline(row, entries, '\t');
      if (id == std::to_string(productId)) return std::stol(entries);
    }
    return -1;
  }
  // The coins the server holds for the only player.
  std::string serverCoins() {
    auto rows = server_->players();
    if (rows.size() != 1) return "<" + std::to_string(rows.size()) + " players>";
    std::istringstream row(rows[0]);
    std::string field;
    for (int i = 0; i < 4; ++i) std::getline(row, field, '\t');
    return field;
  }

  // Registers the player through the game's own channel and sets the balance on both sides.
  void registerWithCoins(Game& g, double coins) {
    bool done = false;
    g.app->api.registerUser(
        {{"first", "Ada"},
         {"last", "Lee"},
         {"email", "ada@example.com"},
         {"phone", "555 0100"},
         {"birth", "2/7/1990"},
         {"country", "US"}},
        [&](const std::optional<json>&) { done = true; }, g.app->life.watch());
    for (int i = 0; i < 40 && !done; ++i) g.settle(50);
    ASSERT_TRUE(g.app->constants.getHasRegistered());
    g.app->user.giveUserCoins(coins - g.app->user.coins());
    done = false;
    g.app->api.updatePlayerCoins(
        {{"amount", coins}}, [&](const std::optional<json>&) { done = true; }, g.app->life.watch());
    for (int i = 0; i < 40 && !done; ++i) g.settle(50);
  }

  static app::StoreScene* store(Game& g) {
    return dynamic_cast<app::StoreScene*>(g.rt->scenes().find("StoreScene"));
  }
  static app::EntryScene* entries(Game& g) {
    return dynamic_cast<app::EntryScene*>(g.rt->scenes().find("EntryScene"));
  }
  // From the main menu into the store, waiting for its pages (or for the reply, when none come).
  app::StoreScene& enterStore(Game& g) {
    EXPECT_TRUE(g.tap("band4"));
    g.advance(800);
    EXPECT_EQ(g.scene(), "StoreScene");
    auto* s = store(g);
    for (int i = 0; i < 60 && s && !s->list() && !g.alert(); ++i) g.settle(100);
    g.settle(200);
    return *s;
  }
  // Taps the page on screen (its picture), as a player would.
  static void tapPage(Game& g) {
    g.tapAt({g.rt->content().width / 2, g.rt->content().height / 2 - 20});
    g.advance(600);
  }
  static std::string label(const app::StoreScene& s, std::size_t page, std::size_t frame) {
    return s.list()->frames()[3 * (page - 1) + frame].text->text();
  }
  static const engine::ImageOptions& picture(const app::StoreScene& s, std::size_t page) {
    return s.list()->frames()[3 * (page - 1) + 1].image->options();
  }

  fs::path writePicture(const std::string& name, bool broken) {
    const auto p = root_ / name;
    if (broken) {
      // Says it is a PNG, so the server takes it, but does not decode.
      std::ofstream(p, std::ios::binary)
          << std::string("\x89PNG\r\n\x1a\n", 8) << "not really a picture";
    } else {
      fs::copy_file(sourceDir() / "resources/graphics/marketStuff/coins1MarketObject.png", p);
    }
    return p;
  }
};

TEST_F(StoreTest, ThreeProductsGiveThreePagesWithThePlaceholderForTheBrokenPicture) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  admin({"product", "add", "--name", "Tea & Biscuits", "--coins", "100", "--picture",
         writePicture("one.png", false).string()});
  admin({"product", "add", "--name", "Broken", "--coins", "250", "--picture",
         writePicture("two.png", true).string()});
  admin({"product", "add", "--name", "Third", "--coins", "5", "--picture",
         writePicture("three.png", false).string()});
  auto& g = launchToMenu();
  g.app->globals.frameIdx = 7;
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  EXPECT_FALSE(g.alert());
  ASSERT_EQ(s.list()->pageCount(), 3);
  EXPECT_EQ(s.list()->layerNum(), 3) << "a first page beyond the last shows the last";
  EXPECT_EQ(picture(s, 1).path, "1.png");
  EXPECT_EQ(picture(s, 1).base, engine::BaseDir::Caches);
  EXPECT_EQ(picture(s, 2).path, "graphics/missing.png");
  EXPECT_EQ(picture(s, 2).base, engine::BaseDir::Resources);
  EXPECT_EQ(picture(s, 3).path, "3.png");
  EXPECT_EQ(label(s, 1, 0), "Tea & Biscuits");
  EXPECT_EQ(label(s, 2, 1), g.app->getLingwickString("your_entries") + ": 0");
  EXPECT_EQ(label(s, 2, 2), "x250");
  EXPECT_EQ(g.textOf("storeBalance"), "x" + app::commaValue(g.app->user.coins()));
  EXPECT_FALSE(g.textOf("prizeText").starts_with("<no text"));
  // No page indicator in the store.
  for (auto* dot : s.list()->pagerDots()) EXPECT_FALSE(dot->isVisible);

  // A player's swipes and taps on the store's pages: 40 settles back, 41 turns the page; a tap
  // that moved 10 opens the registration form (this player is not registered), 11 does nothing.
  auto drag = [&](double dx) {
    const double y = g.rt->content().height / 2;
    g.touch(engine::TouchPhase::Began, {160, y});
    g.advance(50);
    g.touch(engine::TouchPhase::Moved, {160 + dx, y});
    g.advance(50);
    g.touch(engine::TouchPhase::Ended, {160 + dx, y});
    g.advance(600);
  };
  drag(40);
  EXPECT_EQ(s.list()->layerNum(), 3);
  drag(41);
  EXPECT_EQ(s.list()->layerNum(), 2);
  drag(11);
  EXPECT_FALSE(g.overlay());
  drag(-10);
  EXPECT_EQ(g.overlay(), "SignUpScene");
  EXPECT_EQ(s.list()->layerNum(), 2);
  ASSERT_TRUE(g.tap("close"));
  g.advance(600);

  // Back works and discards the store.
  ASSERT_TRUE(g.tap("back"));
  g.advance(800);
  EXPECT_EQ(g.scene(), "MainMenuScene");
  EXPECT_EQ(store(g), nullptr);
}

TEST_F(StoreTest, AnUnregisteredPlayersTapOpensTheRegistrationForm) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  admin({"seed-demo"});
  auto& g = launchToMenu();
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  tapPage(g);
  EXPECT_EQ(g.overlay(), "SignUpScene");
}

TEST_F(StoreTest, BuyingFiveEntriesOnThePageThatShowedThree) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  admin({"seed-demo"});  // page 2 is the $25 gift card, 100 coins an entry
  auto& g = launchToMenu();
  ASSERT_NO_FATAL_FAILURE(registerWithCoins(g, 1250));
  bool done = false;
  g.app->api.addEntries(
      {{"amount", 3}, {"productID", 2}, {"coins", 950}},
      [&](const std::optional<json>&) { done = true; }, g.app->life.watch());
  for (int i = 0; i < 40 && !done; ++i) g.settle(50);
  g.app->user.reduceCoinsByAmmount(300);

  g.app->globals.frameIdx = 2;
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  EXPECT_EQ(label(s, 2, 1), g.app->getLingwickString("your_entries") + ": 3");
  EXPECT_EQ(g.textOf("storeBalance"), "x950");
  tapPage(g);
  ASSERT_EQ(g.overlay(), "EntryScene");
  EXPECT_EQ(g.textOf("entryName"), "$25 Gift Card");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryCount"), "5");
  EXPECT_EQ(g.textOf("entryRemaining"), "x450");
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("submit_entries"));
  EXPECT_NE(g.alert()->message.find("$25 Gift Card"), std::string::npos) << g.alert()->message;
  EXPECT_NE(g.alert()->message.find('5'), std::string::npos);
  g.pressAlert(2);
  // Taps while the entries are on their way (no frame passes, so no reply can come) send
  // nothing more, change nothing and close nothing.
  ASSERT_TRUE(entries(g)->requestPending());
  for (const char* button : {"entrySubmit", "entryUp", "entryCancel", "entrySubmit"}) {
    const auto b = g.find(button)->contentBounds();
    g.touch(engine::TouchPhase::Began, {b.x + b.w / 2, b.y + b.h / 2});
    g.touch(engine::TouchPhase::Ended, {b.x + b.w / 2, b.y + b.h / 2});
    EXPECT_FALSE(g.alert()) << button;
  }
  EXPECT_EQ(g.textOf("entryCount"), "5");
  for (int i = 0; i < 40 && !g.alert(); ++i) g.settle(50);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("success"));
  EXPECT_EQ(g.app->user.coins(), 450);
  g.pressAlert();
  g.settle(800);
  EXPECT_FALSE(g.overlay());
  EXPECT_FALSE(g.alert());

  EXPECT_EQ(label(s, 2, 1), g.app->getLingwickString("your_entries") + ": 8");
  EXPECT_EQ(g.textOf("storeBalance"), "x450");
  // The icon stays at the top centre with the new amount 5 units to its right.
  const auto icon = g.find("storeCoin")->contentBounds();
  EXPECT_NEAR(icon.x + icon.w / 2, g.rt->content().width / 2, 1e-6);
  EXPECT_NEAR(g.find("storeBalance")->contentBounds().x, icon.x + icon.w + 5, 1e-6);
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 450);
  EXPECT_EQ(serverEntries(2), 8);
  EXPECT_EQ(serverCoins(), "450");
  EXPECT_TRUE(g.logged("Bought %2425+Gift+Card for 500"));
}

TEST_F(StoreTest, ARefusedSubmissionDeductsNothingAndKeepsTheOverlayOpen) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  admin({"seed-demo"});
  auto& g = launchToMenu();
  ASSERT_NO_FATAL_FAILURE(registerWithCoins(g, 1250));
  g.app->globals.frameIdx = 2;
  enterStore(g);
  tapPage(g);
  ASSERT_EQ(g.overlay(), "EntryScene");
  admin({"product", "retire", "2"});
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entrySubmit"));
  g.pressAlert(2);
  for (int i = 0; i < 40 && !g.alert(); ++i) g.settle(50);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("error"));
  EXPECT_EQ(g.alert()->message, "This prize is no longer available.") << "the server's own words";
  g.pressAlert();
  g.advance(500);
  EXPECT_EQ(g.overlay(), "EntryScene");
  EXPECT_EQ(g.textOf("entryCount"), "2");
  EXPECT_EQ(g.app->user.coins(), 1250);
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 1250);
  EXPECT_EQ(serverEntries(2), 0);

  // Declining the confirmation changes nothing either; Cancel closes and reports no purchase.
  ASSERT_TRUE(g.tap("entrySubmit"));
  g.pressAlert(1);
  g.settle(300);
  EXPECT_FALSE(g.alert());
  EXPECT_TRUE(g.logged("Cancelled buying %2425+Gift+Card entry"));
  ASSERT_TRUE(g.tap("entryCancel"));
  g.advance(800);
  EXPECT_FALSE(g.overlay());
  EXPECT_EQ(label(*store(g), 2, 1), g.app->getLingwickString("your_entries") + ": 0");
  EXPECT_EQ(g.textOf("storeBalance"), "x1,250");
}

// A game server of the test's own: answers "getProd" with `products` as written, serves pictures
// under /pic/, and can hold one picture back until told.
class OwnServer {
 public:
  std::string products = "{}";
  int port = 0;
  explicit OwnServer() {
    http_.Post("/pailpop-api/", [this](const httplib::Request& req, httplib::Response& res) {
      const bool getProd = req.body.find("cmd=getProd") != std::string::npos;
      res.set_content(getProd ? products : R"({"status":true,"error":""})", "application/json");
    });
    http_.Get("/frothify/conntest.asp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("YES", "text/plain");
    });
    http_.Get("/pailpop-api/prizestxt.asp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<b>Win</b> & more", "text/plain");
    });
    http_.Get(R"(/pic/(\w+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1].str();
      if (name == "held") {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return released_; });
      }
      if (name == "gone") {
        res.status = 404;
        return;
      }
      std::ifstream in(sourceDir() / "resources/graphics/marketStuff/coins2MarketObject.png",
                       std::ios::binary);
      res.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "image/png");
    });
    port = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
  }
  ~OwnServer() {
    release();
    http_.stop();
    thread_.join();
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/pic/" + name + ".png";
  }

 private:
  httplib::Server http_;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

TEST_F(StoreTest, AListWrittenWithoutBlanksArrivesWholeAndPagesWaitForTheLastPicture) {
  OwnServer own;
  // "[{" with nothing between: the whole reply, not the inner list, must reach the store.
  own.products =
      R"({"status":true,"error":"","products":[{"id":11,"name":"Fish+%26+Chips","image":")" +
      own.url("ok") + R"(","coins":30,"entries":2},{"id":"12","name":"Gone","image":")" +
      own.url("gone") + R"(","coins":40},{"id":13,"name":"Slow","image":")" + own.url("held") +
      R"(","coins":"lots"},{"id":"../../escape","name":"Odd id","image":")" + own.url("ok") +
      R"("},{"id":15,"name":"Local","image":"file:///etc/hostname","coins":1}]})";
  auto& g = launchToMenuAlone({.serverPort = own.port});
  // A picture left from an earlier visit does not stand in for one that failed now.
  const auto stale = g.rt->storage().pathFor("12.png", engine::BaseDir::Caches);
  fs::copy_file(sourceDir() / "resources/graphics/marketStuff/coins1MarketObject.png", stale);
  ASSERT_TRUE(g.tap("band4"));
  g.advance(800);
  auto* s = store(g);
  ASSERT_NE(s, nullptr);
  g.settle(1500);
  ASSERT_TRUE(s->products());
  EXPECT_EQ(s->products()->size(), 5u);
  EXPECT_EQ(s->list(), nullptr) << "no pages while a picture is still coming";
  EXPECT_FALSE(g.alert());
  own.release();
  for (int i = 0; i < 40 && !s->list(); ++i) g.settle(50);
  ASSERT_NE(s->list(), nullptr);
  ASSERT_EQ(s->list()->pageCount(), 5);
  EXPECT_EQ(label(*s, 1, 0), "Fish & Chips");
  EXPECT_EQ(label(*s, 1, 1), g.app->getLingwickString("your_entries") + ": 2");
  EXPECT_EQ(picture(*s, 1).path, "11.png");
  EXPECT_EQ(picture(*s, 2).path, "graphics/missing.png");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(picture(*s, 3).path, "13.png");
  EXPECT_EQ(label(*s, 3, 2), "x0") << "a cost that is not a number shows as 0";
  EXPECT_EQ(picture(*s, 4).path, "graphics/missing.png")
      << "an id that is not a plain name is not a file name";
  EXPECT_FALSE(fs::exists(g.rt->storage().dirs().caches.parent_path() / "escape.png"));
  EXPECT_EQ(picture(*s, 5).path, "graphics/missing.png") << "only http and https are fetched";
  EXPECT_EQ(g.textOf("prizeText"), "<b>Win</b> & more") << "shown as it came";
}

TEST_F(StoreTest, AnEmptyListShowsNoPagesAndNoAlertButAFailureShowsTheLoadAlert) {
  struct Case {
    std::string reply;
    bool alert;
  };
  const Case cases[] = {
      {R"({"status":true,"error":"","products":[ ]})", false},
      {R"({"status":false,"error":"database down","products":[ ]})", true},
      {R"({"status":true,"error":""})", true},
      {R"({"status":true,"error":"","products":"none"})", true},
      {"<html>maintenance</html>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    OwnServer own;
    own.products = c.reply;
    // Reads no pixels: frames are not drawn (drawing costs most of each launch).
    auto& g = launchToMenuAlone({.serverPort = own.port, .render = false});
    auto& s = enterStore(g);
    EXPECT_EQ(s.list(), nullptr);
    ASSERT_EQ(g.alert().has_value(), c.alert);
    if (c.alert) {
      EXPECT_EQ(g.alert()->title, g.app->getLingwickString("could_not_load_title"));
      EXPECT_EQ(g.alert()->message, g.app->getLingwickString("cant_earn_msg"));
      g.pressAlert();
      g.advance(100);
    }
    ASSERT_TRUE(g.tap("back"));
    g.advance(800);
    EXPECT_EQ(g.scene(), "MainMenuScene");
    games_.clear();
  }
}

TEST_F(StoreTest, NoServerAtAllShowsTheLoadAlertAndBackStillWorks) {
  auto& g = launchToMenuAlone();
  auto& s = enterStore(g);
  EXPECT_EQ(s.list(), nullptr);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("could_not_load_title"));
  g.pressAlert();
  ASSERT_TRUE(g.tap("back"));
  g.advance(800);
  EXPECT_EQ(g.scene(), "MainMenuScene");
}

// The overlay on its own, over the main menu, for a given product and balance.
class EntryCounterTest : public StoreTest {
 protected:
  // The counter's tests read no pixels: frames are not drawn.
  Game& open(const json& product, double balance) {
    auto& g = launchToMenuAlone({.render = false});
    g.app->user.giveUserCoins(balance - g.app->user.coins());
    g.rt->scenes().showOverlay("EntryScene", {.isModal = true, .params = {{"product", product}}});
    g.advance(100);
    EXPECT_EQ(g.overlay(), "EntryScene");
    return g;
  }
};

TEST_F(EntryCounterTest, TheCountStaysWithinTheBalance) {
  auto& g = open({{"id", 9}, {"name", "Kite"}, {"coins", 100}}, 250);
  ASSERT_TRUE(g.tap("entryDown"));
  EXPECT_EQ(g.textOf("entryCount"), "0");
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  EXPECT_EQ(g.textOf("entryRemaining"), "x50");
  ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  ASSERT_TRUE(g.tap("entryDown"));
  ASSERT_TRUE(g.tap("entryDown"));
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("add_entries_title"));
  g.pressAlert();
  ASSERT_TRUE(g.tap("entryMax"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  EXPECT_EQ(g.textOf("entryRemaining"), "x50");
}

TEST_F(EntryCounterTest,
       EveryPercentOneAndTwoInTheConfirmationIsReplacedAndTheNameIsTakenLiterally) {
  auto& g = open({{"id", 9}, {"name", "%251+Club"}, {"coins", 10}}, 100);
  auto& lw = g.app->lingwick;
  lw.languages[lw.currentLanguageName]["submit_entries_msg"] = "%1 for %2? Yes, %1 for %2.";
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "2 for %1 Club? Yes, 2 for %1 Club.");
}

TEST_F(EntryCounterTest, AProductWithoutAUsableCostCannotBeEntered) {
  for (const json& coins : {json(0), json(nullptr), json("100"), json(-5), json(0.5)}) {
    SCOPED_TRACE(coins.dump());
    json product = {{"id", 9}, {"name", "Kite"}};
    if (!coins.is_null()) product["coins"] = coins;
    auto& g = open(product, 1000);
    ASSERT_TRUE(g.tap("entryUp"));
    ASSERT_TRUE(g.tap("entryMax"));
    EXPECT_EQ(g.textOf("entryCount"), "0");
    EXPECT_EQ(g.textOf("entryRemaining"), "x1000");
    ASSERT_TRUE(g.tap("entrySubmit"));
    ASSERT_TRUE(g.alert());
    EXPECT_NE(g.alert()->title, g.app->getLingwickString("submit_entries"));
    g.pressAlert();
    g.settle(200);
    EXPECT_EQ(g.app->user.coins(), 1000);
    games_.clear();
  }
}

TEST(EntryPrice, WholeCoinsOfAtLeastOne) {
  const std::pair<json, std::optional<long long>> cases[] = {
      {{{"coins", 100}}, 100},         {{{"coins", 1}}, 1},
      {{{"coins", 99.2}}, 100},        {{{"coins", 0}}, std::nullopt},
      {{{"coins", -3}}, std::nullopt}, {{{"coins", "7"}}, std::nullopt},
      {json::object(), std::nullopt},  {json(nullptr), std::nullopt},
  };
  for (const auto& [product, want] : cases)
    EXPECT_EQ(app::entryPrice(product), want) << product.dump();
}

}  // namespace
}  // namespace test
