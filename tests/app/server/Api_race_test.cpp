// Replies that arrive out of turn, played through the game as a player meets them: a reply to
// an earlier command must not be taken for the outcome of a later one.
#include <gtest/gtest.h>

#include "app/prizes/SignUpScene.h"
#include "support/Game.h"

namespace test {
namespace {

using RaceTest = GameTest;

TEST_F(RaceTest, ASignUpWaitsForItsOwnReplyNotTheFormsGetuser) {
  test::RecordingServer server;
  auto& g = launchToMenuAlone({.serverPort = server.port()});
  // The start-up ping answered first, so the held requests are the form's own.
  ASSERT_TRUE(
      test::pumpUntil(*g.rt, [&] { return server.count() >= 1 && g.rt->http().pending() == 0; }));
  server.holdReplies();
  ASSERT_TRUE(g.tap("profile"));
  g.advance(500);
  ASSERT_EQ(g.overlay(), "SignUpScene");
  // The form's "getuser" is still open when the player sends the form.
  const std::pair<const char*, const char*> fields[] = {
      {"first", "Mary"}, {"last", "Jane"},    {"email", "mj@example.com"},
      {"phone", "555"},  {"month", "2"},      {"day", "7"},
      {"year", "1990"},  {"country", "Chile"}};
  for (const auto& [name, text] : fields) {
    auto* f = g.find<engine::TextField>(name);
    ASSERT_NE(f, nullptr) << name;
    f->setText(text);
  }
  ASSERT_TRUE(g.tap("submit"));
  ASSERT_TRUE(test::pumpUntil(*g.rt, [&] {
    for (const auto& r : server.requests())
      if (r.body.find("cmd=register") != std::string::npos) return true;
    return false;
  }));
  server.cannedReplies(
      {R"({"status":true,"error":""})", R"({"status":false,"error":"That address is taken"})"});
  server.releaseOne();  // "getuser"
  g.settle(1000);
  EXPECT_FALSE(g.alert()) << g.alert()->message;  // the getuser reply said nothing of the sign-up
  EXPECT_EQ(g.overlay(), "SignUpScene");
  server.releaseOne();
  g.advanceUntil([&] { return g.alert().has_value(); }, 5000);
  ASSERT_TRUE(g.alert());
  EXPECT_EQ(g.alert()->message, "That address is taken");
  EXPECT_FALSE(g.app->constants.getHasRegistered());
}

}  // namespace
}  // namespace test
