// The game-server channel against scripted replies on frame time: a slow answer, the channel's
// own time-out and the late reply after it: many virtual seconds in a few long frames.
#include <gtest/gtest.h>

#include "app/core/App.h"
#include "engine/native/Native.h"
#include "engine/net/Http.h"
#include "engine/net/ScriptedHttp.h"
#include "engine/util/Console.h"
#include "server/ReplyRecorder.h"
#include "support/Runtime.h"
#include "support/TempDir.h"

namespace app {
namespace {

using Answer = test::Reply;

class ApiScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::test::DeviceSetup setup;
    setup.settings["BASE_URL"] = "http://game.test/";
    rt = ::test::makeRuntime(dir.path() / "docs", setup);
    rt->console().setEcho(false);
    auto s = std::make_unique<engine::ScriptedHttp>(rt->clock());
    server = s.get();
    ASSERT_TRUE(rt->http().setBackend(std::move(s)));
    app = std::make_unique<App>(*rt);
    app->api.setContactListener(nullptr, {});
  }
  void TearDown() override {
    app.reset();
    rt.reset();
  }

  engine::LifeToken test;
  ::test::TempDir dir;
  std::unique_ptr<engine::Runtime> rt;
  engine::ScriptedHttp* server = nullptr;
  std::unique_ptr<App> app;
};

TEST_F(ApiScriptedTest, AReplyAfterThirtySecondsReachesTheCallback) {
  server->on(app->api.endpoint(), "cmd", "getuser",
             {.body = R"({"status":true,"pid":"slow"})", .delayMs = 30000});
  Answer r;
  app->api.getUser({}, r.callback(), test.owner());
  rt->step(29900);
  EXPECT_EQ(r.calls, 0);
  EXPECT_TRUE(rt->native().activityIndicator());
  rt->step(200);
  ASSERT_EQ(r.calls, 1);
  EXPECT_EQ((*r.value)["pid"], "slow");
  EXPECT_EQ(app->constants.getPlayerID(), "slow");
  EXPECT_FALSE(rt->native().activityIndicator());
  EXPECT_FALSE(app->api.timedOut());
}

TEST_F(ApiScriptedTest, TheChannelTimesOutAndItsLateReplyOnlyStores) {
  // Later than the channel's 60 s, within the transfer's own time-out.
  server->on(
      app->api.endpoint(), "cmd", "getuser",
      {.body = R"({"status":true,"pid":"late"})", .delayMs = Api::REQUEST_TIMEOUT_MS + 30000});
  Answer r;
  app->api.getUser({}, r.callback(), test.owner());
  rt->step(Api::REQUEST_TIMEOUT_MS + 100);
  ASSERT_EQ(r.calls, 1);
  EXPECT_EQ(r.value, (nlohmann::json{{"status", false}, {"error", "server_timeout"}}));
  EXPECT_TRUE(app->api.timedOut());
  EXPECT_FALSE(app->constants.getPlayerID().has_value());

  rt->step(30000);
  EXPECT_EQ(app->constants.getPlayerID(), "late");
  EXPECT_EQ(r.calls, 1);  // the late reply found no callback
  EXPECT_EQ(rt->http().pending(), 0);
}

}  // namespace
}  // namespace app
