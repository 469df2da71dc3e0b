/*
 * Checks the event log and the push callback, both of which start out uninitialised. Analytics
 * events are read back twice, from memory through events() and from the file as one JSON object
 * per line. Push messages go straight from deliver() to the callback given to init().
 */
#include "engine/services/Analytics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/services/Push.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(Analytics, KeepsEventsInOrderAndAppendsJsonLines) {
  const ::test::TempDir dir("analytics");
  const fs::path log = dir / "caches" / "analytics.jsonl";
  {
    // This object ends with the block, so the second one finds a file already holding two lines
    // and must add the third without truncating it.
    engine::Analytics a(log);
    EXPECT_FALSE(a.initialised());
    a.init("Pailpop", "UA-1");
    EXPECT_TRUE(a.initialised());
    a.logEvent("userAction", "On home scene");
    // The quote and the line break have to be escaped in the file; a raw line break would split
    // the event across two getline() calls and parsing would fail.
    a.logEvent("userAction", "Bought \"Cap\" for 5\nnow");
    ASSERT_EQ(a.events().size(), 2u);
    EXPECT_EQ(a.events()[1].action, "Bought \"Cap\" for 5\nnow");
  }
  engine::Analytics again(log);  // a later run appends
  again.init("Pailpop", "UA-1");
  again.logEvent("userAction", "Clicked terms button");

  std::ifstream in(log);
  std::vector<nlohmann::json> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["app"], "Pailpop");
  EXPECT_EQ(lines[0]["category"], "userAction");
  EXPECT_EQ(lines[0]["action"], "On home scene");
  EXPECT_EQ(lines[1]["action"], "Bought \"Cap\" for 5\nnow");
  EXPECT_EQ(lines[2]["action"], "Clicked terms button");
}

TEST(Push, DeliversToTheCallbackOnlyAfterInit) {
  engine::LifeToken test;
  engine::Push push;
  // Dropped, not held back for later: after init() the callback sees just the two messages
  // delivered since.
  push.deliver("ignored", std::nullopt);
  EXPECT_FALSE(push.initialised());
  std::vector<std::tuple<std::string, std::optional<nlohmann::json>, bool>> got;
  push.init(
      "3f2c0000-0000-0000-0000-000000000000", "123456789012",
      [&](const std::string& m, const std::optional<nlohmann::json>& d, bool active) {
        got.emplace_back(m, d, active);
      },
      test.owner());
  EXPECT_TRUE(push.initialised());
  push.deliver("Come back!", std::nullopt);
  push.deliver("Prize", nlohmann::json{{"url", "x"}});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::get<0>(got[0]), "Come back!");
  EXPECT_FALSE(std::get<1>(got[0]).has_value());
  EXPECT_TRUE(std::get<2>(got[0]));
  EXPECT_EQ((*std::get<1>(got[1]))["url"], "x");
}

}  // namespace
