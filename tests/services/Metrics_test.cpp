// The operator's view of a running server: metrics on their own address, health, and the
// structured request log, with nothing personal in it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "PgTestDatabase.h"
#include "ServerFixture.h"
#include "services/RequestLog.h"
#include "support/ServerProcess.h"

namespace services::test {
namespace {

// The value of the one sample of `series` (name and labels exactly as written); -1 when absent.
double sample(const std::string& text, const std::string& series) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The series must start the line and be followed by a blank, so a longer name with the same
    // beginning does not match, nor does a comment line starting with "#". The size check comes
    // first to keep the index in range.
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
        line[series.size()] == ' ') {
      // The value starts right after the blank: "pailpop_store_errors_total 0" gives 0, which
      // stays distinct from the -1 for a missing series.
      return std::stod(line.substr(series.size() + 1));
    }
  }
  return -1;
}

TEST(RouteLabel, NamesTheRouteWithoutAnyIdAndFoldsUnknownPaths) {
  // Ids become placeholders, so that the number of labels does not grow with players or photos. A
  // path has to match a known shape in full: "12x" is not a picture number, so it folds into
  // "other".
  const std::string photo(32, 'a');
  const struct {
    std::string path, label;
  } cases[] = {
      {"/pailpop-api/", "/pailpop-api/"},
      {"/pailpop-api", "/pailpop-api/"},
      {"/pailpop-api/pictures/12", "/pailpop-api/pictures/:id"},
      {"/frothified/" + photo + "/", "/frothified/:id/"},
      {"/frothified/" + photo + "/photo", "/frothified/:id/photo"},
      {"/frothified/" + photo, "/frothified/:id"},
      {"/frothified/" + photo + "/other", "other"},
      {"/pailpop-api/pictures/12x", "other"},
      {"/wp-admin/" + photo, "other"},
      {"/health/ready", "/health/ready"},
  };
  for (const auto& c : cases) EXPECT_EQ(routeLabel(c.path), c.label) << c.path;
}

TEST(Operations, MetricsCountRequestsAndRefusalsAndTheLogKeepsNothingPersonal) {
  TempDir dir;
  const auto key = dir.path() / "key";
  ::test::writeKeyFile(key, kKey);
  const auto log = dir.path() / "server.log";
  // Four game requests at once, then one every 1000 s: the fifth is refused.
  ::test::ServerProcess server({.store = {"--data", (dir.path() / "data").string()},
                                .keyFile = key,
                                .extraArgs = {"--metrics-listen", "127.0.0.1:0", "--log-format",
                                              "json", "--api-rate", "0.001", "--api-burst", "4"},
                                .logFile = log});
  ASSERT_GT(server.port(), 0);
  ASSERT_GT(server.metricsPort(), 0);
  httplib::Client game("127.0.0.1", server.port());
  httplib::Client ops("127.0.0.1", server.metricsPort());

  // On a failed request the text is empty, so that each later sample of it reads as -1 instead of
  // crashing the test.
  auto scrape = [&] {
    auto res = ops.Get("/metrics");
    EXPECT_TRUE(res && res->status == 200);
    if (res) {
      // rfind with position 0 tests for a prefix, which lets parameters such as a charset follow.
      EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    }
    return res ? res->body : std::string();
  };
  const std::string before = scrape();
  const std::string reg =
      R"(pailpop_http_requests_total{route="/pailpop-api/",method="POST",command="register",status="200"})";
  // The series is absent, not 0, until the first such request has been counted.
  EXPECT_EQ(sample(before, reg), -1);

  auto post = [&](const std::string& body) {
    auto res = game.Post("/pailpop-api/", body, "application/x-www-form-urlencoded");
    // Each reply must have status 200, refusals included; a refusal shows in the body and in the
    // refusal counters.
    EXPECT_TRUE(res && res->status == 200) << body;
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  };
  const std::string fixed = "k=" + kKey + "&plat=2&did=android+9&";
  auto registered =
      post(fixed +
           "pid=&cmd=register&first=Annabel&last=Leeward&email=annabel%40example%2Ecom&"
           "phone=5559876543&birth=2%2F3%2F1990&country=Iceland");
  // The later requests and the search of the log both need a real pid, so the test stops here
  // without one.
  const std::string pid = registered.value("pid", "");
  ASSERT_EQ(pid.size(), 32u);
  post(fixed + "pid=" + pid + "&cmd=coins&amount=99999999999");  // beyond what a game can earn
  post(fixed + "pid=" + pid + "&cmd=coins");                     // no amount
  post(fixed + "pid=" + pid);
  // The burst of 4 is used up by the registration, the two coins requests and one ping. The
  // default of true makes a reply without a status fail the check.
  EXPECT_EQ(post(fixed + "pid=" + pid).value("status", true), false);  // over the limit

  // A request is counted once its reply is out, so the last may still be on its way.
  const std::string count = R"(pailpop_http_request_duration_seconds_count{route="/pailpop-api/"})";
  std::string after = scrape();
  // Waits at most about 2 s (200 rounds of 10 ms); if the count never gets to 5, the checks below
  // fail instead of the test hanging. A missing series reads as -1 and so keeps the wait going.
  for (int i = 0; i < 200 && sample(after, count) < 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = scrape();
  }
  EXPECT_EQ(sample(after, reg), 1);
  // Both coins requests count under their command with status 200, although one was refused for
  // its balance and the other for its missing amount.
  EXPECT_EQ(
      sample(
          after,
          R"(pailpop_http_requests_total{route="/pailpop-api/",method="POST",command="coins",status="200"})"),
      2);
  // One refusal for each reason: the oversized amount, the missing amount and the fifth request.
  for (const char* reason : {"balance", "validation", "rate"})
    EXPECT_EQ(sample(after, std::string("pailpop_refusals_total{reason=\"") + reason + "\"}"), 1)
        << reason;
  // One registration, two coins requests and two pings, the refused ones included.
  EXPECT_EQ(sample(after, count), 5);
  // Buckets are cumulative, so the one for +Inf has to equal the count.
  EXPECT_EQ(
      sample(after,
             R"(pailpop_http_request_duration_seconds_bucket{route="/pailpop-api/",le="+Inf"})"),
      5);
  EXPECT_EQ(sample(after, "pailpop_store_errors_total"), 0);
  EXPECT_EQ(sample(after, "pailpop_log_lines_dropped_total"), 0);
  // The number of open connections can vary, so this only checks that the series is there: a
  // missing one would give -1.
  EXPECT_GE(sample(after, "pailpop_http_open_connections"), 0);
  EXPECT_EQ(sample(after, "pailpop_photo_store_bytes"), 0);

  // Metrics are not on the players' address; health is on both.
  auto onGame = game.Get("/metrics");
  ASSERT_TRUE(onGame);
  EXPECT_EQ(onGame->status, 404);
  for (httplib::Client* c : {&game, &ops}) {
    for (const char* path : {"/health/live", "/health/ready"}) {
      auto res = c->Get(path);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 200) << path;
    }
  }

  // The log is read after the server has ended, so that no line can still be on its way.
  EXPECT_EQ(server.terminate(), 0);
  std::ifstream in(log);
  std::string line;
  int requests = 0;
  while (std::getline(in, line)) {
    // The search covers each line, also those that are not JSON, so it comes before the filter
    // below. It respects case, hence both spellings of the first name, the lower-case one being
    // from the email address.
    for (const char* secret : {"Annabel", "Leeward", "annabel", "example", "5559876543", "Iceland",
                               kKey.c_str(), pid.c_str()}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in: " << line;
    }
    // Only lines that start as a JSON object are taken for request entries; other output is
    // skipped.
    if (line.empty() || line[0] != '{') continue;
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    ++requests;
    for (const char* field : {"time", "request_id", "route", "status", "latency_ms"})
      EXPECT_TRUE(j.contains(field)) << field << " missing: " << line;
  }
  // Five game requests plus two health paths on each of two addresses make 9. It is a lower bound,
  // which leaves room for entries from the metrics requests.
  EXPECT_GE(requests, 5 + 4);  // the game's requests and the health checks
}

TEST(Health, ReadinessFollowsTheDatabase) {
  PgTestDatabase db;
  // Without a PostgreSQL server to create a database on, the test is skipped, not failed.
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  TempDir dir;
  const auto key = dir.path() / "key";
  ::test::writeKeyFile(key, kKey);
  ::test::ServerProcess server({.store = {"--database", db.url()}, .keyFile = key});
  ASSERT_GT(server.port(), 0);
  httplib::Client c("127.0.0.1", server.port());
  auto ready = c.Get("/health/ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 200);
  // The database goes away under the server: still live, no longer ready.
  ASSERT_TRUE(db.admin("DROP DATABASE " + db.name() + " WITH (FORCE)"));
  // FORCE ended the sessions still open on the database, which would otherwise have blocked the
  // drop, so this request meets a store that is really gone.
  ready = c.Get("/health/ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->status, 503);
  EXPECT_EQ(ready->body, "store unavailable\n");
  auto live = c.Get("/health/live");
  ASSERT_TRUE(live);
  // Liveness does not depend on the store, so a lost database alone does not make the process look
  // dead.
  EXPECT_EQ(live->status, 200);
}

}  // namespace
}  // namespace services::test
