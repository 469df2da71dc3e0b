// What keeps the public routes usable under abuse: per-address rate limits, a bounded photo
// store, and an access log without ids.
#include "services/RateLimit.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Pictures.h"
#include "ServerFixture.h"

namespace services::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The steps run in order on one limiter and pass their own times, so nothing sleeps. At 2 a second
// a token takes 500 ms: at 499 ms "a" has 0.998 of one and is refused, and that refusal must not
// cost it the fraction, since 1 ms later the token is whole. By 60 s about 119 more would have
// come back, but the burst caps the bucket at 3.
TEST(RateLimiter, EachAddressGetsItsBurstAndThenItsRate) {
  RateLimiter limiter({2, 3});  // 2 a second, 3 at once
  const auto t0 = RateLimiter::Clock::now();
  struct Step {
    const char* address;
    std::chrono::milliseconds at;
    bool taken;
  } steps[] = {
      {"a", 0ms, true},    {"a", 0ms, true},    {"a", 0ms, true},
      {"a", 0ms, false},   {"b", 0ms, true},  // another address has its own bucket
      {"a", 499ms, false},                    // not yet a whole token back
      {"a", 500ms, true},  {"a", 500ms, false}, {"a", 60s, true},
      {"a", 60s, true},    {"a", 60s, true},    {"a", 60s, false},  // full, no more
  };
  for (const auto& s : steps) {
    EXPECT_EQ(limiter.take(s.address, t0 + s.at), s.taken) << s.address << " at " << s.at.count();
  }
  // Zero rate and burst switch the limit off: a thousand takes at the same instant all pass.
  RateLimiter none({0, 0});
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(none.take("a", t0));
}

// Idle for less than the clean-up (10 s here), a bucket is back to its burst and no more; a
// costly take (a photo's pixels) is refused whole and leaves the tokens for smaller ones.
TEST(RateLimiter, ABucketRefillsToItsBurstAndNoFurther) {
  RateLimiter limiter({2, 3});  // full again 1.5 s after it was emptied
  const auto t0 = RateLimiter::Clock::now();
  struct Step {
    std::chrono::milliseconds at;
    double cost;
    bool taken;
  } steps[] = {
      {0ms, 3, true},       {0ms, 1, false},                                   // emptied
      {5s, 1, true},        {5s, 1, true},     {5s, 1, true}, {5s, 1, false},  // 3, not 10
      {7s, 4, false},       {7s, 3, true},  // whole or not at all
      {7500ms, 1.5, false}, {7500ms, 1, true},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(limiter.take("a", t0 + s.at, s.cost), s.taken)
        << "cost " << s.cost << " at " << s.at.count();
  }
}

// Starts the server with its own limits in place of the fixture's unlimited ones. At 0.001 a
// second a token takes 1000 seconds to return, so within a test an address has just its burst: 4
// commands and 2 uploads.
class Limits : public ServerFixture {
 protected:
  void SetUp() override {
    ServiceConfig c;
    c.apiLimit = {0.001, 4};
    c.uploadLimit = {0.001, 2};
    c.trustForwardedFor = true;
    c.photoRetention = {0, 0};
    start(c);
  }
  httplib::Result postFrom(const std::string& address, const std::string& path,
                           const std::string& body) {
    // The first entry is the same for every caller and only the last differs. The tests get
    // separate buckets for separate addresses only if the server goes by the last one.
    httplib::Headers h = {{"X-Forwarded-For", "10.0.0.9, " + address}};
    return client_->Post(path.c_str(), h, body, "application/x-www-form-urlencoded");
  }
};

TEST_F(Limits, AnAddressOverItsLimitIsRefusedClearlyAndChangesNothing) {
  const std::string pid = newPlayer();  // one of the 4 commands of 127.0.0.1
  for (int i = 0; i < 3; ++i) {
    auto r = postFrom("192.0.2.1", "/pailpop-api/", fixed(pid, "cmd=video"));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body)["status"], true) << i;
  }
  const std::string photo = "image_file=" + base64(jpegOf(8, 8));
  auto up = postFrom("192.0.2.1", "/frothify/process.php", photo);  // an upload counts as a command
  ASSERT_TRUE(up);
  EXPECT_EQ(up->body.rfind("success::", 0), 0u) << up->body;

  // Taken after the last accepted request, so any difference later comes from a refused one.
  const std::string before = dump();
  auto refused = postFrom("192.0.2.1", "/pailpop-api/", fixed(pid, "cmd=video"));
  ASSERT_TRUE(refused);
  // A refusal is still a 200; the client learns of it from the JSON body.
  EXPECT_EQ(refused->status, 200);
  json j = json::parse(refused->body);
  EXPECT_EQ(j["status"], false);
  EXPECT_NE(j.value("error", "").find("Too many requests"), std::string::npos) << j.dump();
  // A new connection does not help: the limit follows the address, not the connection.
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  auto refusedUpload = postFrom("192.0.2.1", "/frothify/process.php", photo);
  ASSERT_TRUE(refusedUpload);
  // Only 1 of the 2 upload tokens is spent here, so this refusal comes from the empty command
  // bucket.
  EXPECT_EQ(refusedUpload->body.rfind("error::Too many uploads", 0), 0u) << refusedUpload->body;
  EXPECT_EQ(dump(), before);

  // Another address is served, and uploads have a bucket of their own.
  client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  auto other = postFrom("198.51.100.7", "/pailpop-api/", fixed(pid, "cmd=video"));
  ASSERT_TRUE(other);
  EXPECT_EQ(json::parse(other->body)["status"], true);
  // This address has 4 command tokens, so its third upload is stopped by the upload bucket of 2.
  for (const char* expected : {"success::", "success::", "error::Too many uploads"}) {
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    auto r = postFrom("203.0.113.5", "/frothify/process.php", photo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.rfind(expected, 0), 0u) << r->body;
  }
}

// Five requests give five lines: the ping, the upload, the page, the photo, and a page asked for
// with a player's id.
TEST_F(Limits, TheLogShowsTheRouteButNoPhotoOrPlayerId) {
  const std::string pid = newPlayer();
  auto up = client_->Post("/frothify/process.php", "image_file=" + base64(jpegOf(8, 8)),
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(up);
  // Skips the 9 characters of "success::".
  const std::string id = up->body.substr(9);
  ASSERT_EQ(client_->Get("/frothified/" + id + "/")->status, 200);
  ASSERT_EQ(client_->Get("/frothified/" + id + "/photo")->status, 200);
  ASSERT_EQ(client_->Get("/frothified/" + pid + "/")->status, 404);
  std::vector<std::string> lines;
  // A line may be written after the client already has its reply, so this polls for up to about a
  // second.
  for (int i = 0; i < 100 && lines.size() < 5; ++i) {
    std::this_thread::sleep_for(10ms);
    lines = logLines();
  }
  ASSERT_EQ(lines.size(), 5u);
  int pages = 0, photos = 0;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(id), std::string::npos) << l;
    EXPECT_EQ(l.find(pid), std::string::npos) << l;
    // The blank after the last slash keeps the photo route out of this count.
    pages += l.find("GET /frothified/:id/ ") != std::string::npos;
    photos += l.find("GET /frothified/:id/photo ") != std::string::npos;
  }
  // The 404 counts too: an id that names no photo is masked in the log like a real one.
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(photos, 1);
}

// Builds a version 1 file with plain SQLite, then lets SqliteStore::open upgrade it and uses the
// old rows through the current methods.
TEST(StoreUpgrade, AFileOfTheFirstVersionKeepsItsDataAndGainsTheNewColumns) {
  TempDir dir;
  const auto file = dir.path() / "pailpop.sqlite3";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* v1 = R"sql(
      CREATE TABLE players (pid TEXT PRIMARY KEY, created INTEGER NOT NULL, last_seen INTEGER NOT NULL,
        platform INTEGER NOT NULL, device TEXT NOT NULL, coins INTEGER NOT NULL DEFAULT 0,
        videos INTEGER NOT NULL DEFAULT 0, registered INTEGER NOT NULL DEFAULT 0,
        first_name TEXT, last_name TEXT, email TEXT, phone TEXT, birth TEXT, country TEXT,
        registered_at INTEGER) WITHOUT ROWID;
      CREATE TABLE photos (id TEXT PRIMARY KEY, mime TEXT NOT NULL, data BLOB NOT NULL,
        at INTEGER NOT NULL) WITHOUT ROWID;
      INSERT INTO players (pid, created, last_seen, platform, device, coins)
        VALUES ('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', 1000, 1000, 2, 'x', 5000);
      INSERT INTO photos VALUES ('bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb', 'image/jpeg', x'FFD8FF00', 1000);
      PRAGMA user_version = 1;)sql";
    // One call runs the whole script, including the user_version that marks the file as version 1.
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto store = SqliteStore::open(file);
  ASSERT_TRUE(store);
  // The length of 4 is given because the last byte is zero.
  EXPECT_EQ(store->photo(std::string(32, 'b')).value->bytes, std::string("\xFF\xD8\xFF\x00", 4));
  // The allowance of an older player counts from when they were created.
  const Visit v{std::string(32, 'a'), 2, "x", 1000 + 3600};
  // The visit comes 3600 seconds after creation, and 0.1 coins a second makes 360. Raising the
  // balance by 90 leaves 270, so the next raise of 300 is refused.
  EXPECT_TRUE(store->setCoins(v, 5000 + 90, EarningBound{0.1, 0}).ok());  // 360 earned
  EXPECT_EQ(store->setCoins(v, 5090 + 300, EarningBound{0.1, 0}).error,   // only 270 left
            StoreError::implausibleBalance);
  // The refused raise left the balance as it was.
  EXPECT_EQ(store->players().value->at(0).coins, 5090);
  // The old photo counts toward the store's size.
  ASSERT_TRUE(
      store->addPhoto(std::string(32, 'c'), Picture{"image/png", "abcd"}, 2000, {6, 0}).ok());
  // The old photo has 4 bytes and the new one 4; together 8 exceed the limit of 6, so the older
  // one was dropped to make room.
  EXPECT_FALSE(store->photo(std::string(32, 'b')).ok());
}

}  // namespace
}  // namespace services::test
