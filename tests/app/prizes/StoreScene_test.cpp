// The prize store and its entries overlay: products and pictures from the real server (or, for
// replies the real server never writes, a small one of the test's own), pages, and buying
// entries with coins.
#include "app/prizes/StoreScene.h"

#include <sqlite3.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "app/core/GameConstants.h"
#include "app/prizes/Entries.h"
#include "app/prizes/EntryScene.h"
#include "engine/backend/Renderer.h"
#include "engine/display/Assets.h"
#include "engine/storage/Storage.h"
#include "engine/widget/Scroller.h"
#include "support/Game.h"
#include "support/Pictures.h"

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
    // id, coins, active, picture, entries
    for (const auto& row : test::tableRows(admin({"product", "list"})))
      if (row.size() > 4 && row[0] == std::to_string(productId)) return std::stol(row[4]);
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
    ASSERT_TRUE(g.registerAsAPlayerWould());
    g.app->user.giveUserCoins(coins - g.app->user.coins());
    bool done = false;
    g.app->api.updatePlayerCoins(
        {{"amount", coins}}, [&](const std::optional<json>&) { done = true; }, g.app->life.owner());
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
  // Only the shown page and its neighbours are built: the list is moved to `page` first.
  static void showPage(Game& g, const app::StoreScene& s, int page) {
    for (int i = 0; i < 1000 && s.list()->layerNum() < page; ++i) {
      s.list()->nextImage();
      g.advance(450);
    }
    for (int i = 0; i < 1000 && s.list()->layerNum() > page; ++i) {
      s.list()->prevImage();
      g.advance(450);
    }
  }
  std::string label(const app::StoreScene& s, int page, std::size_t frame) {
    showPage(*games_.back(), s, page);
    return s.list()->frame(page, frame).text->text();
  }
  const engine::ImageOptions& picture(const app::StoreScene& s, int page) {
    showPage(*games_.back(), s, page);
    return s.list()->frame(page, 1).image->options();
  }

  fs::path writePicture(const std::string& name) {
    const auto p = root_ / name;
    fs::copy_file(sourceDir() / "resources/graphics/marketStuff/coins1MarketObject.png", p);
    return p;
  }
  // Damages a product's stored picture in the server's data file, as a disk fault (or a picture
  // stored before the server decoded them) would: it still says it is a PNG but does not decode.
  // The server itself takes no such picture.
  void breakPicture(int productId) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / "server" / "pailpop.sqlite3").c_str(), &db), SQLITE_OK);
    const std::string sql =
        "UPDATE products SET picture = CAST(X'89504E470D0A1A0A' || 'not really a picture' AS "
        "BLOB) WHERE id = " +
        std::to_string(productId);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
};

TEST_F(StoreTest, ThreeProductsGiveThreePagesWithThePlaceholderForTheBrokenPicture) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  admin({"product", "add", "--name", "Tea & Biscuits", "--coins", "100", "--picture",
         writePicture("one.png").string()});
  admin({"product", "add", "--name", "Broken", "--coins", "250", "--picture",
         writePicture("two.png").string()});
  breakPicture(2);
  admin({"product", "add", "--name", "Third", "--coins", "5", "--picture",
         writePicture("three.png").string()});
  auto& g = launchToMenu();
  g.app->photoSession.frameIdx = 7;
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

  showPage(g, s, 3);  // where the player started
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
      [&](const std::optional<json>&) { done = true; }, g.app->life.owner());
  for (int i = 0; i < 40 && !done; ++i) g.settle(50);
  g.app->user.reduceCoinsByAmmount(300);

  g.app->photoSession.frameIdx = 2;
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
  g.app->photoSession.frameIdx = 2;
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
  std::string prizeText = "<b>Win</b> & more";
  // Pictures by name, served instead of the usual one; set before the game asks.
  std::map<std::string, std::string> pictures;
  int port = 0;
  explicit OwnServer() {
    http_.Post("/pailpop-api/", [this](const httplib::Request& req, httplib::Response& res) {
      const bool getProd = req.body.find("cmd=getProd") != std::string::npos;
      res.set_content(getProd ? products : R"({"status":true,"error":""})", "application/json");
    });
    http_.Get("/frothify/conntest.asp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("YES", "text/plain");
    });
    http_.Get("/pailpop-api/prizestxt.asp",
              [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(prizeText, "text/plain");
              });
    http_.Get(R"(/pic/(\w+)\.png)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string name = req.matches[1].str();
      if (name.starts_with("held")) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return released_; });
      }
      if (name == "gone") {
        res.status = 404;
        return;
      }
      if (auto it = pictures.find(name); it != pictures.end()) {
        res.set_content(it->second, "image/png");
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
  EXPECT_EQ(label(*s, 3, 2), g.app->getLingwickString("entries_unavailable_title"))
      << "a cost that is not a number cannot be charged";
  EXPECT_EQ(picture(*s, 4).path, "graphics/missing.png")
      << "an id that is not a plain name is not a file name";
  EXPECT_FALSE(fs::exists(g.rt->storage().dirs().caches.parent_path() / "escape.png"));
  EXPECT_EQ(picture(*s, 5).path, "graphics/missing.png") << "only http and https are fetched";
  EXPECT_EQ(g.textOf("prizeText"), "<b>Win</b> & more") << "shown as it came";
  games_.clear();  // before the server, which would wait out the game's kept-alive connections
}

TEST_F(StoreTest, AnEmptyListShowsNoPagesAndNoAlertButAFailureShowsTheLoadAlert) {
  struct Case {
    std::string reply;
    bool alert;
  };
  // Only a good status with a real list, even an empty one, counts as loaded. A false status, a
  // missing list, a list that is a text and a reply that is not JSON each bring the alert.
  const Case cases[] = {
      {R"({"status":true,"error":"","products":[ ]})", false},
      {R"({"status":false,"error":"database down","products":[ ]})", true},
      {R"({"status":true,"error":""})", true},
      {R"({"status":true,"error":"","products":"none"})", true},
      {"<html>maintenance</html>", true},
  };
  for (const auto& c : cases) {
    // Adds the reply to any failure message, so it is clear which round failed.
    SCOPED_TRACE(c.reply);
    OwnServer own;
    own.products = c.reply;
    // Reads no pixels: frames are not drawn (drawing costs most of each launch).
    auto& g = launchToMenuAlone({.serverPort = own.port, .render = false});
    auto& s = enterStore(g);
    EXPECT_EQ(s.list(), nullptr);
    // An ASSERT, because the lines below read the alert and must not run when there is none.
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
    // Ends this round's game before its server goes out of scope at the end of the loop body. The
    // references g and s must not be used after it.
    games_.clear();
  }
}

TEST_F(StoreTest, NoServerAtAllShowsTheLoadAlertAndBackStillWorks) {
  auto& g = launchToMenuAlone();
  // With nobody to answer, the alert is what ends the wait inside enterStore().
  auto& s = enterStore(g);
  EXPECT_EQ(s.list(), nullptr);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("could_not_load_title"));
  g.pressAlert();
  ASSERT_TRUE(g.tap("back"));
  g.advance(800);
  EXPECT_EQ(g.scene(), "MainMenuScene");
}

// Spending as a player first meets it: a fresh install that registers and buys, coins earned while
// the server was away, replies that are held, lost or late, and a device that cannot save. The
// game talks to the real server, through a stand-in only where a reply must be held or changed.
class FirstMinutesTest : public StoreTest {
 protected:
  // The game behind a recording stand-in that forwards to the real server.
  Game& launchThroughStandIn(GameOptions opts = {}) {
    standIn_ = std::make_unique<RecordingServer>(server_->port());
    opts.serverPort = standIn_->port();
    opts.render = false;
    auto& g = launchToMenuAlone(opts);
    for (int i = 0; i < 100 && !g.app->constants.getPlayerID(); ++i) g.settle(50);
    return g;
  }
  // What the registration form sends, and nothing else: no balance report of the test's own.
  static void registerAsAPlayerWould(Game& g) { ASSERT_TRUE(g.registerAsAPlayerWould()); }
  // Into the store, onto the first page's overlay, with `count` entries chosen.
  void chooseEntries(Game& g, int count) {
    g.app->photoSession.frameIdx = 1;
    auto& s = enterStore(g);
    ASSERT_NE(s.list(), nullptr);
    tapPage(g);
    ASSERT_EQ(g.overlay(), "EntryScene");
    for (int i = 0; i < count; ++i) ASSERT_TRUE(g.tap("entryUp"));
    ASSERT_EQ(g.textOf("entryCount"), std::to_string(count));
  }
  // The same, confirmed.
  void chooseAndConfirm(Game& g, int count) {
    ASSERT_NO_FATAL_FAILURE(chooseEntries(g, count));
    confirm(g);
  }
  static void confirm(Game& g) {
    ASSERT_TRUE(g.tap("entrySubmit"));
    ASSERT_TRUE(g.alert());
    g.pressAlert(2);
  }
  // Waits for the overlay's answer to the player; its title.
  static std::string answer(Game& g) {
    for (int i = 0; i < 80 && !g.alert(); ++i) g.settle(50);
    return g.alert() ? g.alert()->title : "<no alert>";
  }
  void addPrize(int coins) {
    admin({"product", "add", "--name", "Bike", "--coins", std::to_string(coins), "--picture",
           writePicture("bike.png").string()});
  }
  std::unique_ptr<RecordingServer> standIn_;
};

TEST_F(FirstMinutesTest, ANewPlayerWhoRegistersBuysAnEntryAtOnce) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  addPrize(1000);
  auto& g = launchToMenu({.render = false});
  ASSERT_NO_FATAL_FAILURE(registerAsAPlayerWould(g));
  ASSERT_NO_FATAL_FAILURE(chooseAndConfirm(g, 9));
  EXPECT_EQ(answer(g), g.app->getLingwickString("success")) << g.alert()->message;
  EXPECT_EQ(serverEntries(1), 9);
  EXPECT_EQ(serverCoins(), "1000");
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 1000);
}

TEST_F(FirstMinutesTest, CoinsEarnedWhileTheServerWasAwayPayOnceItIsBack) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  addPrize(100);
  auto& g = launchThroughStandIn();
  ASSERT_NO_FATAL_FAILURE(registerAsAPlayerWould(g));
  // A round pays while the server cannot be reached: its report gets no answer.
  standIn_->cannedReplies({""});
  ASSERT_TRUE(g.app->wallet.credit(900));
  g.app->walletSync.flush();
  for (int i = 0; i < 40 && g.app->walletSync.busy(); ++i) g.settle(50);
  EXPECT_TRUE(g.app->wallet.reportOwed());
  EXPECT_EQ(serverCoins(), "10000");
  // Back: opening the store is a contact, and the report owed goes with it.
  ASSERT_NO_FATAL_FAILURE(chooseAndConfirm(g, 109));
  EXPECT_EQ(answer(g), g.app->getLingwickString("success")) << g.alert()->message;
  EXPECT_FALSE(g.app->wallet.reportOwed());
  EXPECT_EQ(serverEntries(1), 109);
  EXPECT_EQ(serverCoins(), "0");
  EXPECT_EQ(g.app->wallet.balance(), 0);
}

TEST_F(FirstMinutesTest, AWorldAndAFrameBoughtWhileTheServerWasAwayReachItAtTheNextStart) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  auto& g = launchThroughStandIn();
  standIn_->cannedReplies({"", "", "", "", "", ""});
  ASSERT_TRUE(g.app->wallet.credit(300));  // a round's coins
  ASSERT_EQ(g.app->wallet.buyWorld("goats"), app::PurchaseResult::Bought);
  ASSERT_EQ(g.app->wallet.buyFrame(3, app::FRAME_PRICE), app::PurchaseResult::Bought);
  g.app->walletSync.flush();
  for (int i = 0; i < 40 && g.app->walletSync.busy(); ++i) g.settle(50);
  const double left = g.app->wallet.balance();
  EXPECT_EQ(serverCoins(), "10000");
  games_.clear();
  auto& again = launchThroughStandIn();  // the next start, with the server answering
  for (int i = 0; i < 60 && !again.app->wallet.worldsOwed().empty(); ++i) again.settle(50);
  EXPECT_FALSE(again.app->wallet.reportOwed());
  EXPECT_TRUE(again.app->wallet.worldsOwed().empty());
  EXPECT_EQ(serverCoins(), std::to_string(static_cast<long long>(left)));
  const auto rows = server_->players();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("goats"), std::string::npos) << rows[0];
}

TEST_F(FirstMinutesTest, AHeldPingReplyIsNotTakenAsTheEntriesAnswer) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  addPrize(1000);
  auto& g = launchThroughStandIn();
  ASSERT_NO_FATAL_FAILURE(registerAsAPlayerWould(g));
  ASSERT_NO_FATAL_FAILURE(chooseEntries(g, 1));
  standIn_->holdReplies();
  // The ping is held first, the entries after it, so the ping's reply is the first released.
  const auto before = standIn_->count();
  g.app->api.pingServer();
  ASSERT_TRUE(::test::pumpUntil(*g.rt, [&] { return standIn_->count() >= before + 1; }));
  ASSERT_NO_FATAL_FAILURE(confirm(g));
  ASSERT_TRUE(::test::pumpUntil(*g.rt, [&] { return standIn_->count() >= before + 2; }));
  // The server refuses the entries; the ping's reply arrives first.
  admin({"product", "retire", "1"});
  standIn_->releaseOne();
  g.settle(500);
  EXPECT_FALSE(g.alert()) << g.alert()->message;
  standIn_->releaseOne();
  EXPECT_EQ(answer(g), g.app->getLingwickString("error"));
  EXPECT_EQ(serverEntries(1), 0);
  EXPECT_EQ(g.app->wallet.balance(), 10000);
  EXPECT_FALSE(g.app->wallet.pendingEntries());
}

TEST_F(FirstMinutesTest, ATimeOutFollowedByASecondSubmitBuysOnce) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  addPrize(1000);
  auto& g = launchThroughStandIn();
  ASSERT_NO_FATAL_FAILURE(registerAsAPlayerWould(g));
  ASSERT_NO_FATAL_FAILURE(chooseEntries(g, 2));
  standIn_->holdReplies();
  ASSERT_NO_FATAL_FAILURE(confirm(g));
  // The purchase must have reached the stand-in (and be held there) before its time runs out.
  const auto heldEntries = [&] {
    const auto sent = standIn_->requests();
    return !sent.empty() && sent.back().body.find("cmd=addEnt") != std::string::npos;
  };
  ASSERT_TRUE(::test::pumpUntil(*g.rt, heldEntries));
  g.rt->step(61000);  // one frame past the time-out
  EXPECT_EQ(answer(g), g.app->getLingwickString("error"));
  EXPECT_EQ(g.alert()->message, "server_timeout");
  g.pressAlert();
  // The server took the entries after all and its answer was lost: the held request is dropped
  // and its very body reaches the server.
  const auto held = standIn_->requests().back().body;
  ASSERT_NE(held.find("cmd=addEnt"), std::string::npos);
  standIn_->cannedReplies({""});
  standIn_->releaseAll();
  g.settle(500);
  httplib::Client direct("127.0.0.1", server_->port());
  ASSERT_TRUE(direct.Post("/pailpop-api/", held, "application/x-www-form-urlencoded"));
  EXPECT_EQ(serverEntries(1), 2);
  EXPECT_EQ(g.textOf("entryRemaining"), "x8,000") << "the unsettled purchase's coins are held back";
  confirm(g);
  EXPECT_EQ(answer(g), g.app->getLingwickString("success"));
  EXPECT_EQ(serverEntries(1), 2) << "asked again under the same id: bought once";
  EXPECT_EQ(serverCoins(), "8000");
  EXPECT_EQ(g.app->wallet.balance(), 8000);
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 8000);
}

TEST_F(FirstMinutesTest, AnAcceptedPurchaseTheDeviceCouldNotSaveIsFinishedAtTheNextStart) {
  if (!haveServer()) GTEST_SKIP() << "needs pailpop-server";
  addPrize(500);
  auto& g = launchToMenu({.render = false});
  ASSERT_NO_FATAL_FAILURE(registerAsAPlayerWould(g));
  // A folder where the save journal goes: no group of documents can be saved.
  const auto docs = g.rt->storage().dirs().documents;
  fs::create_directories(docs / "saves.journal" / "blocked");
  ASSERT_NO_FATAL_FAILURE(chooseAndConfirm(g, 3));
  EXPECT_EQ(answer(g), g.app->getLingwickString("success"));
  EXPECT_NE(g.alert()->message.find("next time the game starts"), std::string::npos)
      << g.alert()->message;
  EXPECT_EQ(g.app->wallet.balance(), 8500) << "the screen shows what the player holds";
  EXPECT_EQ(g.readDocument("user_inventory.json")["USER_COINS"], 10000);
  g.pressAlert();
  g.settle(800);
  games_.clear();
  fs::remove_all(docs / "saves.journal");

  auto& again = launchToMenu({.render = false});
  for (int i = 0; i < 60 && again.app->wallet.pendingEntries(); ++i) again.settle(50);
  EXPECT_FALSE(again.app->wallet.pendingEntries());
  EXPECT_EQ(again.app->wallet.balance(), 8500);
  EXPECT_EQ(again.readDocument("user_inventory.json")["USER_COINS"], 8500);
  EXPECT_EQ(serverEntries(1), 3);
  EXPECT_EQ(serverCoins(), "8500");
}

TEST(StoreBounds, TextsAreCutWithinTheirBoundNeverInsideAnEscapeOrACharacter) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string encoded, plain;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc", "abc"},
      {"ab%26cd", 3, "ab%26", "ab%"},
      {"ab%2", 3, "ab%", "ab%"},         // a broken escape counts as its characters
      {"a%C3%A9b", 2, "a%C3%A9", "a%"},  // an encoded two-byte letter stays whole
      {"a\xC3\xA9"
       "b",
       2, "a\xC3\xA9", "a"},
      {"short", 10, "short", "short"},
      {"+%20", 1, "+", "+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(app::cutEncoded(c.in, c.max), c.encoded);
    EXPECT_EQ(app::cutPlain(c.in, c.max), c.plain);
  }
}

TEST(StoreBounds, OnlyTheKnownFieldsOfTheFirstProductsAreKept) {
  json list = json::array();
  for (std::size_t i = 0; i < app::kMaxProducts + 5; ++i)
    list.push_back({{"id", i},
                    {"name", std::string(5000, 'n')},
                    {"extra", std::string(9000, 'x')},
                    {"coins", 3},
                    {"entries", "many"}});
  list[1] = "not a record";
  const json kept = app::boundProducts(list);
  ASSERT_EQ(kept.size(), app::kMaxProducts);
  EXPECT_EQ(kept[0],
            json({{"id", 0}, {"name", std::string(app::kMaxNameBytes, 'n')}, {"coins", 3}}));
  EXPECT_EQ(kept[1], json::object());
  EXPECT_EQ(app::boundProducts(json("nope")), json::array());
}

// The process's resident memory now and at its peak since resetPeak(), in MiB.
double residentMiB(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stod(line.substr(std::strlen(field))) / 1024;
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A product list of `n` records for the test's own server.
std::string productList(const OwnServer& own, int n, const std::string& picture) {
  json list = json::array();
  for (int i = 1; i <= n; ++i)
    list.push_back({{"id", 100 + i},
                    {"name", "Prize+" + std::to_string(i)},
                    {"image", picture.empty() ? "" : own.url(picture)},
                    {"coins", 10}});
  return json{{"status", true}, {"error", ""}, {"products", list}}.dump(1);
}

TEST_F(StoreTest, AHugePictureInASmallFileIsDecodedNoLargerThanTheScreen) {
  OwnServer own;
  own.pictures["huge"] = test::pngSolid(8000, 8000, test::rgba(200, 40, 40));
  ASSERT_LT(own.pictures["huge"].size(), 2u << 20) << "a small download";
  own.products = productList(own, 1, "huge");
  auto& g = launchToMenuAlone({.serverPort = own.port});
  const double before = residentMiB("VmRSS:");
  resetPeak();
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  g.advance(500);  // drawn
  EXPECT_EQ(picture(s, 1).path, "101.png");
  const auto& info = g.rt->assets().image("101.png", engine::BaseDir::Caches);
  ASSERT_TRUE(info.found);
  EXPECT_LE(std::max(info.pixelWidth, info.pixelHeight), 480) << "no more pixels than the screen";
  EXPECT_EQ(info.width, 8000) << "the natural size is still the file's";
  EXPECT_LT(residentMiB("VmHWM:") - before, 150) << "a full decode takes 244 MiB";
  games_.clear();  // before the server, which would wait out the game's kept-alive connections
}

TEST_F(StoreTest, ALongListAndALongTextAreKeptToTheirBounds) {
  OwnServer own;
  own.products = productList(own, 2000, "");
  own.prizeText = std::string(200000, 'w');
  auto& g = launchToMenuAlone({.serverPort = own.port, .render = false});
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  EXPECT_EQ(s.list()->pageCount(), static_cast<int>(app::kMaxProducts));
  int built = 0;
  for (auto* page : s.list()->layers()) built += page != nullptr;
  EXPECT_EQ(built, 2) << "the first page and its one neighbour";
  showPage(g, s, 3);
  built = 0;
  for (auto* page : s.list()->layers()) built += page != nullptr;
  EXPECT_EQ(built, 3);
  EXPECT_EQ(s.list()->frame(1, 0).text, nullptr) << "a page two away is dropped";
  EXPECT_EQ(label(s, 1, 2), "x10") << "and built again with its labels when the list returns";
  EXPECT_EQ(g.textOf("prizeText").size(), app::kMaxPrizeTextBytes);
  games_.clear();  // before the server, which would wait out the game's kept-alive connections
}

TEST_F(StoreTest, ProductsSharingAnIdKeepTheFirstOnesPicture) {
  OwnServer own;
  own.products = R"({"status":true,"error":"","products": [{"id":7,"name":"A","image":")" +
                 own.url("ok") + R"("},{"id":"7","name":"B","image":")" + own.url("gone") +
                 R"("}]})";
  auto& g = launchToMenuAlone({.serverPort = own.port, .render = false});
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  EXPECT_EQ(picture(s, 1).path, "7.png");
  EXPECT_EQ(picture(s, 2).path, "7.png");
  EXPECT_TRUE(fs::exists(g.rt->storage().pathFor("7.png", engine::BaseDir::Caches)));
  games_.clear();  // before the server, which would wait out the game's kept-alive connections
}

TEST_F(StoreTest, AnEarlierVisitsSlowPictureDoesNotOverwriteALaterOnes) {
  OwnServer own;
  const std::string older = test::pngSolid(10, 10, test::rgba(1, 1, 1));
  const std::string newer = test::pngSolid(20, 20, test::rgba(2, 2, 2));
  own.pictures["held1"] = older;
  own.pictures["new1"] = newer;
  own.products = R"({"status":true,"error":"","products": [{"id":5,"name":"A","image":")" +
                 own.url("held1") + R"("}]})";
  auto& g = launchToMenuAlone({.serverPort = own.port, .render = false});
  ASSERT_TRUE(g.tap("band4"));
  g.advance(1500);
  ASSERT_TRUE(g.tap("back"));  // left while the picture is still coming
  g.advance(800);
  ASSERT_EQ(g.scene(), "MainMenuScene");
  own.products = R"({"status":true,"error":"","products": [{"id":5,"name":"A","image":")" +
                 own.url("new1") + R"("}]})";
  auto& s = enterStore(g);
  ASSERT_NE(s.list(), nullptr);
  const auto file = g.rt->storage().pathFor("5.png", engine::BaseDir::Caches);
  EXPECT_EQ(engine::Storage::readFile(file), newer);
  own.release();  // the first visit's answer comes now
  g.settle(1500);
  EXPECT_EQ(engine::Storage::readFile(file), newer);
  games_.clear();  // before the server, which would wait out the game's kept-alive connections
}

TEST_F(StoreTest, PagesShowWhatTheOverlayChargesAndCountsItCanHold) {
  OwnServer own;
  // No pictures: the pages come at once.
  own.products = R"({"status":true,"error":"","products":[
      {"id":1,"name":"Half","coins":2.5,"entries":10000},
      {"id":2,"name":"Negative","coins":-5,"entries":1},
      {"id":3,"name":"Huge","coins":20000,"entries":1e20},
      {"id":4,"name":"Tiny","coins":0.5,"entries":-3}]})";
  auto& g = launchToMenuAlone({.serverPort = own.port, .render = false});
  ASSERT_TRUE(g.tap("band4"));
  g.advance(800);
  auto* s = store(g);
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 40 && !s->list(); ++i) g.settle(50);
  ASSERT_NE(s->list(), nullptr);
  const std::string closed = g.app->getLingwickString("entries_unavailable_title");
  const std::string entries = g.app->getLingwickString("your_entries");
  const struct {
    std::size_t page;
    std::string price, entries;
  } cases[] = {
      {1, "x3", entries + ": 10,000"},  // 2.5 is charged as 3 by the overlay
      {2, closed, entries + ": 1"},
      {3, "x20,000", entries},  // a count no player could hold shows none
      {4, closed, entries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(label(*s, c.page, 2), c.price);
    EXPECT_EQ(label(*s, c.page, 1), c.entries);
  }
}

// The overlay on its own, over the main menu, for a given product and balance.
class EntryCounterTest : public StoreTest {
 protected:
  // The counter's tests read no pixels: frames are not drawn.
  Game& open(const json& product, double balance) {
    auto& g = launchToMenuAlone({.render = false});
    g.app->user.giveUserCoins(balance - g.app->user.coins());
    g.rt->scenes().showOverlay(app::kEntriesOverlay.name,
                               {.isModal = true, .params = app::EntryParams{.product = product}});
    g.advance(100);
    EXPECT_EQ(g.overlay(), "EntryScene");
    return g;
  }
};

TEST_F(EntryCounterTest, AmountsAreGroupedAndTheConfirmationTakesThePluralForm) {
  auto& g = open({{"id", 9}, {"name", "Kite"}, {"coins", 2.5}}, 12000);
  EXPECT_EQ(g.textOf("entryRemaining"), "x12,000");
  ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryRemaining"), "x11,997") << "each entry costs what is charged: 3";
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "Submit 1 entry for Kite?");
  g.pressAlert(1);
  ASSERT_TRUE(g.tap("entryMax"));
  EXPECT_EQ(g.textOf("entryCount"), "4,000");
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "Submit 4,000 entries for Kite?");
}

TEST_F(EntryCounterTest, TheCountStaysWithinTheBalance) {
  // At 100 coins an entry, 250 coins pay for two entries and leave 50.
  auto& g = open({{"id", 9}, {"name", "Kite"}, {"coins", 100}}, 250);
  // The count is already 0, so going down must not make it negative.
  ASSERT_TRUE(g.tap("entryDown"));
  EXPECT_EQ(g.textOf("entryCount"), "0");
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  EXPECT_EQ(g.textOf("entryRemaining"), "x50");
  // A third entry would need 300 coins, so the tap changes nothing.
  ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  ASSERT_TRUE(g.tap("entryDown"));
  ASSERT_TRUE(g.tap("entryDown"));
  // The count is back at 0. Submitting then asks the player to add entries and does not show the
  // confirmation.
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->title, g.app->getLingwickString("add_entries_title"));
  g.pressAlert();
  // Goes straight to the most the balance allows: 250 divided by 100, rounded down to 2.
  ASSERT_TRUE(g.tap("entryMax"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  EXPECT_EQ(g.textOf("entryRemaining"), "x50");
}

TEST_F(EntryCounterTest, ABalanceThatIsAnExactMultipleOfThePriceIsSpentWhole) {
  auto& g = open({{"id", 9}, {"name", "Kite"}, {"coins", 100}}, 200);
  ASSERT_TRUE(g.tap("entryMax"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
  EXPECT_EQ(g.textOf("entryRemaining"), "x0");
  ASSERT_TRUE(g.tap("entryDown"));
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entryUp"));
  EXPECT_EQ(g.textOf("entryCount"), "2");
}

TEST_F(EntryCounterTest,
       EveryPercentOneAndTwoInTheConfirmationIsReplacedAndTheNameIsTakenLiterally) {
  // Decoded, the name is "%1 Club", so it looks like a placeholder itself. If the count were
  // filled in after the name, it would come out as "2 Club".
  auto& g = open({{"id", 9}, {"name", "%251+Club"}, {"coins", 10}}, 100);
  auto& lw = g.app->lingwick;
  // Replaces the translated text in memory with one that has each placeholder twice, so filling in
  // just the first of each would show.
  lw.languages[lw.currentLanguageName]["submit_entries_msg"] = "%1 for %2? Yes, %1 for %2.";
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entryUp"));
  ASSERT_TRUE(g.tap("entrySubmit"));
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "2 for %1 Club? Yes, 2 for %1 Club.");
}

// The overlay answers whoever opened it, with the count chosen, and no one once that opener is
// gone; it closes either way.
TEST_F(EntryCounterTest, CancelAnswersItsOpenerWithTheCountAndNoOneOnceTheOpenerIsGone) {
  for (const bool openerGone : {false, true}) {
    SCOPED_TRACE(openerGone ? "opener gone" : "opener alive");
    auto& g = launchToMenuAlone({.render = false});
    g.app->user.giveUserCoins(500 - g.app->user.coins());
    auto opener = std::make_unique<engine::LifeToken>();
    std::vector<app::EntryResult> answers;
    g.rt->scenes().showOverlay(
        app::kEntriesOverlay,
        app::EntryParams{.product = {{"id", 9}, {"name", "Kite"}, {"coins", 100}}},
        {.isModal = true}, [&](const app::EntryResult& r) { answers.push_back(r); },
        opener->owner());
    g.advance(100);
    ASSERT_TRUE(g.tap("entryUp"));
    ASSERT_TRUE(g.tap("entryUp"));
    if (openerGone) opener.reset();
    ASSERT_TRUE(g.tap("entryCancel"));
    g.advance(800);
    EXPECT_FALSE(g.overlay());
    if (openerGone) {
      EXPECT_TRUE(answers.empty());
    } else {
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_FALSE(answers[0].added);
      EXPECT_EQ(answers[0].entries, 2);
    }
    games_.clear();
  }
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
    EXPECT_EQ(g.textOf("entryRemaining"), "x1,000");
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
  // A fraction above one is rounded up, so 99.2 costs 100. A number written as text, an empty
  // product and a null product have no price, and none of them may throw.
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
