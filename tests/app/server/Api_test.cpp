// The game-server channel over loopback: the bodies it sends byte for byte (recorded in front of
// the real game server when it is built), what replies store, and how failures reach callbacks.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/App.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"
#include "engine/services/Analytics.h"
#include "engine/storage/Storage.h"
#include "engine/util/Console.h"
#include "server/ReplyRecorder.h"
#include "support/GameServer.h"
#include "support/Loopback.h"
#include "support/Runtime.h"

namespace app {
namespace {

using ::test::DeviceSetup;
using ::test::RecordingServer;
using ::test::TempDir;

// The one key the tests share: it goes into the settings, the expected bodies are built from it,
// and the console test searches the log for it. A mismatch in any body comparison therefore points
// at the channel and not at the set-up.
const std::string kKey = "0123456789abcdef0123456789abcdef";

using Reply = test::Reply;

// Joins a loopback server, a runtime and an App, with the App's channel aimed at that server. A
// test calls start() first, sends through app->api and then pumps the runtime until the request or
// the callback is seen, since nothing arrives unless frames run. Time-outs need no real waiting: a
// single long step() moves frame time past them.
class ApiTest : public ::testing::Test {
 protected:
  // The server comes first because its base URL has to be in the settings before the runtime is
  // made from them. The default upstream of 0 means no server behind the recorder, so replies come
  // from cannedReplies(); a real port puts the recorder in front of that server. The setup is
  // taken by value, so the two settings added here do not reach the caller's copy.
  void start(int upstream = 0, DeviceSetup setup = {}) {
    server = std::make_unique<RecordingServer>(upstream);
    setup.settings["BASE_URL"] = server->baseUrl();
    setup.settings["API_KEY"] = kKey;
    rt = ::test::makeRuntime(dir.path() / "docs", setup);
    rt->console().setEcho(false);
    app = std::make_unique<App>(*rt);
    // The channel alone: the wallet's own reports at the first contact are tested on their own.
    app->api.setContactListener(nullptr, {});
  }
  // The count runs over the server's whole life, so a test passes a running total: its second
  // request is awaited with 2. A failed ASSERT here leaves this helper alone, and the test body
  // carries on after it.
  void waitForRequests(std::size_t n) {
    ASSERT_TRUE(::test::pumpUntil(*rt, [&] { return server->count() >= n; }));
  }
  // At least this many calls end the wait, so a callback that ran twice also passes. Tests that
  // care about a second call compare r.calls themselves afterwards.
  void waitFor(const Reply& r, int calls = 1) {
    ASSERT_TRUE(::test::pumpUntil(*rt, [&] { return r.calls >= calls; }));
  }
  // Reads the box from disk afresh, so a test that uses it proves the value was saved and not
  // merely held in memory. Parsing throws if nothing has been written yet.
  nlohmann::json settingsFile() {
    std::ifstream in(rt->storage().pathFor("SETTINGS.box.json", engine::BaseDir::Documents));
    return nlohmann::json::parse(in);
  }

  engine::LifeToken test;  // owns the callbacks the test passes
  // Members are destroyed in reverse order: the App goes before the runtime it was built on, the
  // runtime before the server, and the directory and the life token last. Keep this order when
  // adding a member.
  TempDir dir;
  std::unique_ptr<RecordingServer> server;
  std::unique_ptr<engine::Runtime> rt;
  std::unique_ptr<App> app;
};

#ifdef PAILPOP_SERVER_BIN
// The recorder stands between the channel and the real server, so both the sent body and the
// returned reply can be read. The ping must be the first command, because its reply supplies the
// player id that the later bodies carry.
TEST_F(ApiTest, EveryCommandsBodyAgainstTheRealServer) {
  ::test::GameServer real(dir.path(), kKey);
  ASSERT_GT(real.port(), 0);
  start(real.port());

  Reply ping;
  app->api.pingServer({}, ping.callback(), test.owner());
  waitFor(ping);
  auto sent = server->requests();
  ASSERT_EQ(sent.size(), 1u);
  // Nothing is stored yet, so pid is empty but its field is still sent. The ping adds no cmd
  // field: its body is the fixed fields alone, which is why it ends in an ampersand.
  EXPECT_EQ(sent[0].body, "k=" + kKey + "&pid=&plat=2&did=android+9&");
  EXPECT_EQ(sent[0].contentType, "application/x-www-form-urlencoded");
  EXPECT_EQ(sent[0].acceptLanguage, "en-US");

  // What the reply stores: the player id, the registered flag and every default.
  const auto reply = nlohmann::json::parse(sent[0].reply);
  ASSERT_TRUE(ping.value && (*ping.value)["status"] == true) << sent[0].reply;
  const std::string pid = reply["pid"];
  ASSERT_FALSE(pid.empty());
  const auto stored = settingsFile();
  EXPECT_EQ(stored["playerid"], pid);
  EXPECT_EQ(stored["registered"], false);
  // A default of -1 means the server sets none and the channel stores nothing for it, so there is
  // no value to compare with the box.
  for (const char* key : {"perView", "playMin", "playMax", "maxViews", "multiplier"}) {
    if (reply["defaults"][key] != -1) {
      EXPECT_EQ(stored[key], reply["defaults"][key]) << key;
    }
  }

  // The id is put in here as it stands, while the channel form-encodes it. The two agree as long
  // as the server's ids hold no character that needs escaping.
  const std::string fixed = "k=" + kKey + "&pid=" + pid + "&plat=2&did=android+9&";
  const nlohmann::json person = {{"first", "Mary Jane"},      {"last", "O'Neil"},
                                 {"email", "mj@example.com"}, {"phone", "+1 868-555-0100"},
                                 {"birth", "6/1/1990"},       {"country", "Trinidad & Tobago"}};
  // Spaces become plus signs, and the other punctuation is percent-escaped, even the dot and the
  // hyphen: "+1 868-555-0100" turns into "%2B1+868%2D555%2D0100". The field order is the channel's
  // own, since a json object keeps its keys sorted and would have put birth first.
  const std::string personBody =
      "&first=Mary+Jane&last=O%27Neil&email=mj%40example%2Ecom&phone=%2B1+868%2D555%2D0100"
      "&birth=6%2F1%2F1990&country=Trinidad+%26+Tobago";
  // Each row pairs a call with the text expected after the fixed fields. The callback is a
  // parameter so that the loop below can give every command a fresh Reply.
  const struct {
    std::function<void(ApiCallback)> send;
    std::string payload;
  } commands[] = {
      {[&](ApiCallback cb) {
         app->api.updatePlayerCoins({{"amount", 10250}}, cb, test.owner());
       },
       "cmd=coins&amount=10250"},
      {[&](ApiCallback cb) { app->api.getProducts({}, cb, test.owner()); }, "cmd=getProd"},
      {[&](ApiCallback cb) {
         // The caller's productID travels as prodId, and coins given as numeric text is accepted
         // like a number.
         app->api.addEntries({{"amount", 3}, {"productID", 7}, {"coins", "9700"}}, cb,
                             test.owner());
       },
       "cmd=addEnt&amount=3&prodId=7&coins=9700"},
      {[&](ApiCallback cb) {
         // Missing or unusable values still produce every field: no amount gives 0, no product
         // gives an empty prodId, and the text "lots" gives 0 coins.
         app->api.addEntries({{"coins", "lots"}}, cb, test.owner());
       },
       "cmd=addEnt&amount=0&prodId=&coins=0"},
      {[&](ApiCallback cb) { app->api.registerUser(person, cb, test.owner()); },
       "cmd=register" + personBody},
      {[&](ApiCallback cb) { app->api.updateUser(person, cb, test.owner()); },
       "cmd=update" + personBody},
      {[&](ApiCallback cb) { app->api.watchedVideo(cb, test.owner()); }, "cmd=video"},
      {[&](ApiCallback cb) { app->api.boughtWorld(cb, test.owner(), "goats"); },
       "cmd=boughtworld&world=goats"},
      {[&](ApiCallback cb) { app->api.getUser({}, cb, test.owner()); }, "cmd=getuser"},
  };
  // Starts at 1 for the ping. Waiting for the reply before the next send matters, as the channel
  // holds one pending callback and an overlapping command would replace it.
  std::size_t n = 1;
  for (const auto& c : commands) {
    Reply r;
    c.send(r.callback());
    waitFor(r);
    ++n;
    sent = server->requests();
    ASSERT_EQ(sent.size(), n);
    EXPECT_EQ(sent.back().body, fixed + c.payload);
    // The real server answered every command with JSON the channel decoded.
    ASSERT_TRUE(r.value.has_value()) << c.payload << " -> " << sent.back().reply;
    EXPECT_TRUE(r.value->contains("status")) << sent.back().reply;
  }
  // After registering, the server's flag reached the settings box; getuser gave the details.
  EXPECT_EQ(settingsFile()["registered"], true);
}
#endif

// Needs no server, as the fixed fields are read straight from the channel. The simulator flag wins
// over the platform, so a simulated Android gives plat=0 and not 2; both Apple names give 1 and
// "ios"; an unknown platform gives -1 with its name in lower case. The version is escaped too:
// "12.1" becomes "12%2E1".
TEST_F(ApiTest, FixedFieldsByPlatform) {
  const struct {
    const char* platform;
    const char* version;
    bool simulator;
    const char* expect;
  } cases[] = {
      {"Android", "9", false, "&plat=2&did=android+9&"},
      {"iPhone OS", "12.1", false, "&plat=1&did=ios+12%2E1&"},
      {"iOS", "17.0", false, "&plat=1&did=ios+17%2E0&"},
      {"Android", "14", true, "&plat=0&did=android+14&"},
      {"WinPhone", "8", false, "&plat=-1&did=winphone+8&"},
  };
  for (const auto& c : cases) {
    // A new directory for each row keeps the stored player id empty, which the expected text
    // relies on.
    TempDir d;
    auto runtime = ::test::makeRuntime(d.path(), {.platformName = c.platform,
                                                  .platformVersion = c.version,
                                                  .simulator = c.simulator,
                                                  .settings = {{"API_KEY", kKey}}});
    runtime->console().setEcho(false);
    App a(*runtime);
    EXPECT_EQ(a.api.fixedFields(), "k=" + kKey + "&pid=" + c.expect) << c.platform;
  }
}

TEST_F(ApiTest, RepliesStoreSettingsAndReachTheCallback) {
  start();
  app->constants.setHasRegistered(true);
  // Whatever a reply stores, the settings box is written once for it.
  int writes = 0;
  // A save reports several steps by name; counting just "renamed" makes one finished save count
  // once.
  rt->storage().setSaveStepHook(
      [&](const char* step) { writes += std::string(step) == "renamed"; });
  server->cannedReplies({
      R"({"status":true,"error":"","pid":"abc123","registered":true,)"
      R"("defaults":{"perView":7,"playMin":"3","playMax":-1,"maxViews":"x","multiplier":1.5}})",
      R"({"status":true,"error":""})",
      R"({"status":true,"pid":42,"registered":"yes"})",
      R"([{"id":1}])",
  });
  Reply first;
  app->api.pingServer({}, first.callback(), test.owner());
  waitFor(first);
  auto& c = app->constants;
  EXPECT_EQ(c.getPlayerID(), "abc123");
  EXPECT_EQ(c.getEarnPerView(), 7);
  EXPECT_EQ(c.getPlayMin(), 3);    // numeric text counts
  EXPECT_EQ(c.getPlayMax(), 10);   // -1 means none
  EXPECT_EQ(c.getMaxViews(), 10);  // non-numeric is ignored
  EXPECT_EQ(c.getMultiplier(), 1.5);
  EXPECT_TRUE(c.getHasRegistered());
  EXPECT_EQ((*first.value)["pid"], "abc123");

  Reply second;
  app->api.getUser({}, second.callback(), test.owner());
  waitFor(second);
  EXPECT_FALSE(c.getHasRegistered());  // absent flag stores false
  EXPECT_EQ(c.getPlayerID(), "abc123");
  EXPECT_EQ(settingsFile()["registered"], false);

  // Values are converted on the way in: the number 42 is stored as the text "42", and the text
  // "yes" as true. The true flag also gives the list reply that follows something to clear.
  Reply third;
  app->api.getUser({}, third.callback(), test.owner());
  waitFor(third);
  EXPECT_EQ(c.getPlayerID(), "42");
  EXPECT_EQ(settingsFile()["playerid"], "42");
  EXPECT_EQ(settingsFile()["registered"], true);  // kept as a flag, not as sent

  // A list carries no fields of its own: the flag becomes false, nothing else changes.
  Reply fourth;
  app->api.getProducts({}, fourth.callback(), test.owner());
  waitFor(fourth);
  EXPECT_EQ(settingsFile()["registered"], false);
  EXPECT_EQ(c.getPlayerID(), "42");
  EXPECT_EQ(fourth.value, nlohmann::json::parse(R"([{"id":1}])"));
  // The first reply alone carries an id, a flag and three usable defaults. Saving value by value
  // would go past four, so the limit holds when a reply's values are saved together.
  EXPECT_LE(writes, 4) << "four replies";
}

// Storing and delivering are judged apart. Settings are taken when the whole text parses as it
// came, while the callback may get what is left after leading text is cut away. Hence "xx" before
// an object still delivers the object but stores no pid.
TEST_F(ApiTest, OddRepliesAsTheCallbackSeesThem) {
  const struct {
    const char* reply;
    std::optional<nlohmann::json> delivered;
    bool storesPid;
  } cases[] = {
      // Stray text before the object: delivered after the cut, but no settings stored.
      {R"(xx{"status":true,"pid":"p1"})", nlohmann::json{{"status", true}, {"pid", "p1"}}, false},
      // A valid object holding a list of objects is delivered whole.
      {R"({"status":true,"pid":"p2","products":[{"id":1},{"id":2}]})",
       nlohmann::json::parse(R"({"status":true,"pid":"p2","products":[{"id":1},{"id":2}]})"), true},
      // Leading text and a list of objects: cut at the list.
      {R"(<br>{"products":[{"id":1}]})", nlohmann::json::parse(R"([{"id":1}])"), false},
      // Not JSON at all: nothing.
      {"<html>Server error</html>", std::nullopt, false},
      // No text: the invalid-response record.
      {"", nlohmann::json{{"status", false}, {"error", "invalid_server_response"}}, false},
  };
  start();
  for (const auto& c : cases) {
    // The id left by an earlier row would otherwise pass for one stored by this reply.
    app->constants.settings().erase("playerid");
    server->cannedReplies({c.reply});
    Reply r;
    app->api.getProducts({}, r.callback(), test.owner());
    waitFor(r);
    // The callback runs even when nothing could be decoded; it then receives an empty optional,
    // which differs from the error record given for an empty reply.
    EXPECT_EQ(r.value, c.delivered) << c.reply;
    EXPECT_EQ(app->constants.getPlayerID().has_value(), c.storesPid) << c.reply;
    EXPECT_FALSE(app->api.hasPendingCallback());
    EXPECT_FALSE(rt->native().activityIndicator());
  }
}

// Builds its own runtime and App in place of start(), because the address must be one where nobody
// listens. A failed connection reaches the callback as the same record that an empty reply gives.
TEST_F(ApiTest, NoConnectionIsAnInvalidResponse) {
  const int freePort = ::test::closedPort();
  DeviceSetup setup;
  setup.settings = {{"BASE_URL", "http://127.0.0.1:" + std::to_string(freePort) + "/"}};
  rt = ::test::makeRuntime(dir.path() / "docs", setup);
  rt->console().setEcho(false);
  app = std::make_unique<App>(*rt);
  // Four differs from the default of 10, so the last check can tell an untouched value from a
  // reset one.
  app->constants.setMaxViews(4);
  Reply r;
  app->api.watchedVideo(r.callback(), test.owner());
  waitFor(r);
  EXPECT_EQ(r.value, (nlohmann::json{{"status", false}, {"error", "invalid_server_response"}}));
  EXPECT_EQ(app->constants.getMaxViews(), 4);
}

TEST_F(ApiTest, TimeOutAfterSixtySecondsAndTheLateReplyOnlyStores) {
  start();
  server->holdReplies();
  server->cannedReplies({R"({"status":true,"pid":"late","registered":true})"});
  Reply r;
  app->api.getUser({}, r.callback(), test.owner());
  // The request must have reached the server before the long frames, so that the wait being timed
  // is the one for its reply. The steps then add up to 59,900 ms, just short of the time-out, and
  // 60,100 ms, just past it.
  waitForRequests(1);
  EXPECT_TRUE(rt->native().activityIndicator());
  // Single long frames: the time-out runs on frame time.
  rt->step(Api::REQUEST_TIMEOUT_MS - 100);
  EXPECT_EQ(r.calls, 0);
  rt->step(200);
  ASSERT_EQ(r.calls, 1);
  EXPECT_EQ(r.value, (nlohmann::json{{"status", false}, {"error", "server_timeout"}}));
  EXPECT_TRUE(app->api.timedOut());
  EXPECT_FALSE(rt->native().activityIndicator());

  server->releaseOne();
  // The callback is already used up and cannot signal the late reply, so the stored id serves as
  // the sign that it arrived.
  ASSERT_TRUE(::test::pumpUntil(*rt, [&] { return app->constants.getPlayerID().has_value(); }));
  EXPECT_EQ(app->constants.getPlayerID(), "late");
  EXPECT_TRUE(app->constants.getHasRegistered());
  EXPECT_EQ(r.calls, 1);  // the late reply found no callback
}

// A scene that asked and left before the answer: its callback never runs (the owner's memory is
// freed, so a call would be a use after free), yet the reply's fields are stored as ever.
TEST_F(ApiTest, ACallbackWhoseOwnerHasGoneNeverRuns) {
  struct Owner {
    engine::LifeToken life;
    int calls = 0;
  };
  start();
  std::size_t sent = 0;
  // The first round lets the reply come in the normal way after the owner has gone; the second
  // lets the time-out fire first and the reply follow. Neither path may call back.
  for (const bool timesOut : {false, true}) {
    app->constants.settings().erase("playerid");  // left by the round before
    if (timesOut) server->holdReplies();
    server->cannedReplies({R"({"status":true,"pid":"kept"})"});
    auto owner = std::make_unique<Owner>();
    app->api.getUser(
        {}, [o = owner.get()](const std::optional<nlohmann::json>&) { ++o->calls; },
        owner->life.owner());
    // The server's count carries over from round to round, hence the running total.
    waitForRequests(++sent);
    owner.reset();
    if (timesOut) {
      rt->step(Api::REQUEST_TIMEOUT_MS + 100);
      EXPECT_TRUE(app->api.timedOut());
      server->releaseOne();
    }
    ASSERT_TRUE(::test::pumpUntil(*rt, [&] { return app->constants.getPlayerID().has_value(); }));
    EXPECT_EQ(app->constants.getPlayerID(), "kept");
    EXPECT_FALSE(app->api.hasPendingCallback());
  }
}

TEST_F(ApiTest, ACallbackWithoutAnOwnerIsRefusedButTheCommandStillGoesOut) {
  start();
  std::vector<std::string> failures;
  // Catches the assertion that an empty owner raises, so the test can count it and go on.
  engine::ScopedAssertHook hook(
      [&](const engine::AssertFailure& f) { failures.push_back(f.message); });
  Reply r;
  app->api.updatePlayerCoins({{"amount", 7}}, r.callback(), {});
  EXPECT_EQ(failures.size(), 1u);
  waitForRequests(1);
  EXPECT_NE(server->requests()[0].body.find("cmd=coins&amount=7"), std::string::npos);
  // Gives the reply time to come in, so that zero calls means the callback was dropped and not
  // merely still waiting.
  rt->advance(500);
  EXPECT_EQ(r.calls, 0);
}

TEST_F(ApiTest, AReplyAfterItsTimeOutReachesNoNewerCallbackAndStopsNoNewerTimeOut) {
  start();
  server->holdReplies();
  server->cannedReplies({R"({"status":true,"pid":"late"})", R"({"status":true,"n":2})"});
  Reply stalled;
  app->api.getUser({}, stalled.callback(), test.owner());
  waitForRequests(1);
  rt->step(Api::REQUEST_TIMEOUT_MS + 100);
  ASSERT_EQ(stalled.calls, 1);  // its time-out

  Reply newer;
  // By now the stalled request has used its time-out, and this callback takes the channel's single
  // place. The late reply must be told apart from the newer request's own, or it would run this
  // callback and stop its clock.
  app->api.getProducts({}, newer.callback(), test.owner());
  waitForRequests(2);
  server->releaseOne();  // the stalled request's reply comes at last
  ASSERT_TRUE(::test::pumpUntil(*rt, [&] { return app->constants.getPlayerID().has_value(); }));
  EXPECT_EQ(app->constants.getPlayerID(), "late");  // its own bookkeeping still happens
  EXPECT_EQ(newer.calls, 0);
  EXPECT_TRUE(rt->native().activityIndicator());  // the newer request is still open
  // The newer request keeps its own time-out.
  rt->step(Api::REQUEST_TIMEOUT_MS + 100);
  ASSERT_EQ(newer.calls, 1);
  EXPECT_EQ((*newer.value)["error"], "server_timeout");
  server->releaseOne();
}

TEST_F(ApiTest, HostileRepliesAreBoundedAndOnlyTheirTypedValuesAreKept) {
  // The flag turns true for a list, a text and even the number 0. A pid is kept as short text: an
  // object, 500 characters or 1e300 store none. The two deeply nested replies leave both values as
  // they were before.
  const struct {
    std::string reply;
    bool registered;
    std::optional<std::string> pid;
  } cases[] = {
      // Deep enough to overflow a recursive reader or writer; once stored it was an 800 MB box.
      {R"({"registered":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false, {}},
      {R"({"registered":)" + std::string(20000, '[') + std::string(20000, ']') + "}", false, {}},
      {R"({"registered":[[[1]]],"pid":"p1"})", true, "p1"},
      {R"({"registered":"yes","pid":{"a":1}})", true, {}},
      {R"({"registered":false,"pid":")" + std::string(500, 'x') + R"("})", false, {}},
      {R"({"registered":0,"pid":1e300,"defaults":{"perView":"inf","playMin":[],"playMax":"12"}})",
       true,
       {}},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 80));
    // Both values are reset so that a row cannot pass on what the row before it stored.
    app->constants.settings().erase("playerid");
    app->constants.setHasRegistered(false);
    server->cannedReplies({c.reply});
    Reply r;
    app->api.pingServer({}, r.callback(), test.owner());
    waitFor(r);
    EXPECT_EQ(settingsFile()["registered"], c.registered);
    EXPECT_EQ(app->constants.getPlayerID(), c.pid);
    EXPECT_EQ(app->constants.getEarnPerView(), 5);
    EXPECT_LT(std::filesystem::file_size(
                  rt->storage().pathFor("SETTINGS.box.json", engine::BaseDir::Documents)),
              4096u);
  }
  // Just the last row sends a usable default, "12" as text; without it the value would still be
  // 10.
  EXPECT_EQ(app->constants.getPlayMax(), 12);
}

TEST_F(ApiTest, IdsThatHoldFormCharactersCannotShiftTheFields) {
  start();
  // Unescaped, this id would add a second k field, and the product id below a second coins field.
  // Escaping the ampersand and the equals sign keeps each inside its own value.
  app->constants.setPlayerID("p&k=x");
  Reply r;
  app->api.addEntries({{"amount", 2}, {"productID", "7&coins=99999"}, {"coins", 10}}, r.callback(),
                      test.owner());
  waitFor(r);
  const auto body = server->requests().back().body;
  EXPECT_NE(body.find("&pid=p%26k%3Dx&"), std::string::npos) << body;
  EXPECT_TRUE(body.ends_with("&cmd=addEnt&amount=2&prodId=7%26coins%3D99999&coins=10")) << body;
}

TEST_F(ApiTest, ANewRequestRestartsTheOneTimeOut) {
  start();
  server->holdReplies();
  Reply r;
  app->api.getUser({}, r.callback(), test.owner());
  waitForRequests(1);
  rt->step(40000);
  // Sent without a callback, so the first one stays pending, but the channel's one clock starts
  // again at this point. The last step brings it to 60,100 ms after this request and 100,100 ms
  // after the first.
  app->api.updatePlayerCoins({{"amount", 5}});
  waitForRequests(2);
  rt->step(40000);  // 80 s after the first, 40 s after the second
  EXPECT_EQ(r.calls, 0);
  rt->step(20100);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ((*r.value)["error"], "server_timeout");
  server->releaseOne();
  server->releaseOne();
}

TEST_F(ApiTest, OnePendingCallbackForOverlappingRequests) {
  start();
  server->holdReplies();
  server->cannedReplies({R"({"status":true,"n":1})", R"({"status":true,"n":2})"});
  Reply video;
  app->api.watchedVideo(video.callback(), test.owner());
  app->api.updatePlayerCoins({{"amount", 100}});  // no callback: keeps the first
  waitForRequests(2);
  server->releaseOne();
  waitFor(video);
  server->releaseOne();
  // Both replies must have reached the client before the next round, or the late one would
  // go to the next callback.
  ASSERT_TRUE(::test::pumpUntil(
      *rt, [&] { return !rt->native().activityIndicator() && rt->http().pending() == 0; }));
  // Twenty more frames give a wrongly repeated call the chance to show before the count is
  // checked.
  for (int i = 0; i < 20; ++i) rt->step(1000.0 / 60);
  EXPECT_EQ(video.calls, 1);
  EXPECT_EQ((*video.value)["n"], 1);

  // A later callback replaces an earlier one that no reply has consumed yet.
  server->holdReplies();
  server->cannedReplies({R"({"n":3})"});
  Reply older, newer;
  app->api.getUser({}, older.callback(), test.owner());
  app->api.getProducts({}, newer.callback(), test.owner());
  // Four in all: two requests from the round above and these two.
  waitForRequests(4);
  server->releaseOne();
  waitFor(newer);
  EXPECT_EQ(older.calls, 0);
  EXPECT_EQ((*newer.value)["n"], 3);
  server->releaseOne();
}

TEST_F(ApiTest, ACallbackMaySendTheNextRequestWithItsOwnCallback) {
  start();
  server->cannedReplies({R"({"step":1})", R"({"step":2})"});
  Reply second;
  int firstCalls = 0;
  app->api.getUser(
      {},
      [&](const std::optional<nlohmann::json>&) {
        // The channel has to give up the finished callback before it runs it. If it cleared the
        // place afterwards, the callback set here would be wiped and the wait for the second reply
        // would fail.
        ++firstCalls;
        app->api.getProducts({}, second.callback(), test.owner());
      },
      test.owner());
  waitFor(second);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ((*second.value)["step"], 2);
}

TEST_F(ApiTest, NeitherTheKeyNorTheBodyReachTheConsoleOrAnalytics) {
  start();
  app->launch.isDebugging = true;
  server->cannedReplies({R"({"status":true})"});
  Reply r;
  app->api.registerUser({{"first", "Secretname"}, {"email", "hidden@example.com"}}, r.callback(),
                        test.owner());
  waitFor(r);
  const auto& lines = rt->console().lines();
  // These flags show that the log lines were really written; on a silent console the searches for
  // the key and the names would pass without proving anything.
  bool command = false, path = false, response = false;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(kKey), std::string::npos) << l;
    EXPECT_EQ(l.find("Secretname"), std::string::npos) << l;
    EXPECT_EQ(l.find("hidden"), std::string::npos) << l;
    EXPECT_EQ(l.find("k="), std::string::npos) << l;
    command = command || l == "Pailpop (network) command: ";
    path = path || l == "apiPath: " + server->baseUrl() + "pailpop-api/";
    response = response || l == R"(response: {"status":true})";
  }
  EXPECT_TRUE(command && path && response);
  for (const auto& e : rt->analytics().events()) {
    EXPECT_EQ(e.action.find(kKey), std::string::npos);
    EXPECT_EQ(e.action.find("Secretname"), std::string::npos);
  }
  // Without the debugging switch the channel writes nothing at all.
  app->launch.isDebugging = false;
  const auto before = lines.size();
  Reply quiet;
  server->cannedReplies({R"({"status":true})"});
  app->api.getUser({}, quiet.callback(), test.owner());
  waitFor(quiet);
  EXPECT_EQ(rt->console().lines().size(), before);
}

}  // namespace
}  // namespace app
