// Rate limits on one PostgreSQL database: every server counts in the same buckets, so that a
// client behind a load balancer gets the limit once, not once per server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "PgTestDatabase.h"
#include "ServerFixture.h"
#include "support/ServerProcess.h"

namespace services::test {
namespace {

TEST(SharedRateLimit, ServersOnOneDatabaseEnforceOneLimitTogether) {
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  TempDir dir;
  const auto key = dir.path() / "key";
  ::test::writeKeyFile(key, kKey);
  constexpr int kBurst = 6;
  // A token back every 1000 s: none comes back during the test.
  std::vector<std::unique_ptr<::test::ServerProcess>> servers;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<::test::ServerProcess>(::test::ServerOptions{
        .store = {"--database", db.url()},
        .keyFile = key,
        .extraArgs = {"--api-rate", "0.001", "--api-burst", std::to_string(kBurst)}}));
    ASSERT_GT(servers.back()->port(), 0);
  }
  int answered = 0, refused = 0;
  for (int i = 0; i < 4 * kBurst; ++i) {
    httplib::Client client("127.0.0.1", servers[i % servers.size()]->port());
    auto res = client.Post("/pailpop-api/", "k=" + kKey + "&pid=&plat=2&did=android+9&",
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    auto j = nlohmann::json::parse(res->body, nullptr, false);
    (j.value("status", false) ? answered : refused) += 1;
    if (!j.value("status", false)) {
      EXPECT_NE(j.value("error", "").find("Too many requests"), std::string::npos) << res->body;
    }
  }
  EXPECT_EQ(answered, kBurst);
  EXPECT_EQ(refused, 3 * kBurst);
}

}  // namespace
}  // namespace services::test
