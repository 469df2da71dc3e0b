// Scripted replies on frame time: when each arrives, which script entry answers a request, the
// time-out of a request that gets no answer, and downloads through the same path as real ones.
#include "engine/net/ScriptedHttp.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/Storage.h"
#include "engine/util/Clock.h"
#include "support/TempDir.h"

using namespace engine;

namespace {

const std::string kApi = "http://game.test/api";

// Http over a script, with frame time the test moves.
struct Scripted {
  Scripted() {
    auto s = std::make_unique<ScriptedHttp>(clock);
    // Taken before the move: afterwards `http` owns the backend, and this pointer is good only as
    // long as `http` keeps it.
    script = s.get();
    EXPECT_TRUE(http.setBackend(std::move(s)));
  }
  // Sends a request; its reply lands in the returned slot once pumped.
  std::shared_ptr<std::optional<HttpReply>> send(HttpRequest req) {
    // Shared by the caller and the handler, so the handler can still write to it after `send` has
    // returned, even if the caller dropped the result.
    auto slot = std::make_shared<std::optional<HttpReply>>();
    http.request(
        std::move(req), [slot](const HttpReply& r) { *slot = r; }, owner.owner());
    return slot;
  }
  // Moves frame time on by `ms` and delivers what fell due.
  void pass(double ms) {
    // The clock moves first because `pump` delivers what is due at the present time; the other way
    // round, replies would come one call late.
    clock.advance(ms);
    http.pump();
  }

  // Declared before `http` and so destroyed after it, since the backend inside `http` works from
  // this clock.
  Clock clock;
  Http http;
  ScriptedHttp* script = nullptr;
  LifeToken owner;
};

TEST(ScriptedHttp, RepliesArriveWhenTheirVirtualTimeHasPassed) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    double timeoutSeconds;
    double arrivesAtMs;
    bool isError;
    int status;
  };
  // A request ends at its delay or its time-out, whichever comes first: a reply due at 90000 ms
  // under a 60 s limit fails at 60000, and one that never comes fails at its 20 s limit, 20000.
  const Case cases[] = {
      {"at once", {.body = "hi"}, 30, 0, false, 200},
      {"after 30 s", {.status = 503, .delayMs = 30000}, 60, 30000, false, 503},
      {"a refused connection after its delay",
       {.delayMs = 50, .errorText = "refused"},
       30,
       50,
       true,
       0},
      {"no answer fails at the request's time-out", {.never = true}, 20, 20000, true, 0},
      {"an answer later than the time-out fails at it", {.delayMs = 90000}, 60, 60000, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted s;
    s.script->on(kApi, c.reply);
    auto got = s.send({.url = kApi, .timeoutSeconds = c.timeoutSeconds});
    // Stops one millisecond short to show that nothing comes early: for 30000, the reply is still
    // pending at 29999 and arrives with the last step. A reply due at 0 has no such moment before
    // it.
    if (c.arrivesAtMs > 0) {
      s.pass(c.arrivesAtMs - 1);
      EXPECT_FALSE(got->has_value());
      EXPECT_EQ(s.http.pending(), 1);
    }
    // Even a reply due at once needs this call, as it is delivered by `pump` and not by sending.
    s.pass(c.arrivesAtMs > 0 ? 1 : 0);
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ((*got)->isError, c.isError);
    EXPECT_EQ((*got)->status, c.status);
    EXPECT_EQ(s.http.pending(), 0);
  }
}

TEST(ScriptedHttp, AFormCommandIsAnsweredBeforeItsUrlAndRepliesGoInTurn) {
  Scripted s;
  // Added first, yet passed over when a form entry matches, so the kind of match counts for more
  // than the order of adding.
  s.script->on(kApi, {.body = "any"});
  s.script->on(kApi, "cmd", "coins", {.body = "first coins"});
  s.script->on(kApi, "cmd", "coins", {.body = "later coins"});
  // The field must match by name and whole value: `cmd=coinsx` contains the text `cmd=coins` but
  // gets the plain entry. That request uses up no coins reply, so the next real one gets the
  // second.
  const struct {
    std::string url, body, reply;
  } cases[] = {
      {kApi, "k=1&cmd=coins&amount=3", "first coins"},
      {kApi, "cmd=coinsx&coins=cmd", "any"},
      {kApi, "cmd=coins", "later coins"},
      {kApi, "k=2&cmd=coins", "later coins"},  // the last one repeats
      {kApi + "/other", "cmd=coins", ""},      // no script for it: an error, at once
  };
  std::vector<std::shared_ptr<std::optional<HttpReply>>> got;
  for (const auto& c : cases)
    got.push_back(s.send({.method = "POST", .url = c.url, .body = c.body}));
  s.pass(0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].body);
    ASSERT_TRUE(got[i]->has_value());
    EXPECT_EQ((*got[i])->body, cases[i].reply);
    // An empty expected reply marks the row that should fail.
    EXPECT_EQ((*got[i])->isError, cases[i].reply.empty());
  }
  // Requests are recorded whether or not the script has an entry for them, so the failed one
  // counts too.
  ASSERT_EQ(s.script->requests().size(), std::size(cases));
  EXPECT_EQ(s.script->requests()[1].body, "cmd=coinsx&coins=cmd");
}

TEST(ScriptedHttp, RepliesComeAsTheyFallDueAndCancelledOnesNever) {
  Scripted s;
  s.script->on(kApi + "/slow", {.body = "slow", .delayMs = 500});
  s.script->on(kApi + "/fast", {.body = "fast", .delayMs = 100});
  std::vector<std::string> order;
  for (const char* path : {"/slow", "/fast", "/fast"})
    s.http.request(
        {.url = kApi + path}, [&order](const HttpReply& r) { order.push_back(r.body); },
        s.owner.owner());
  const HttpRequestId cancelled = s.http.request(
      {.url = kApi + "/fast"}, [&order](const HttpReply&) { order.push_back("cancelled"); },
      s.owner.owner());
  s.http.cancel(cancelled);
  // Four were sent, and cancelling takes its request out at once, without a `pump`, which leaves
  // three.
  EXPECT_EQ(s.script->waiting(), 3u);
  // One jump passes both due times, 100 and 500, so the order seen comes from those times and not
  // from separate calls or from the order of sending.
  s.pass(1000);
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "fast", "slow"}));
}

TEST(ScriptedHttp, DownloadsReplaceTheirFileOnlyOnSuccess) {
  test::TempDir dir("scripted");
  const auto file = dir.path() / "pic.png";
  ASSERT_TRUE(Storage::writeFileAtomic(file, "old"));
  Scripted s;
  s.script->on(kApi + "/missing", {.status = 404, .body = "not here"});
  s.script->on(kApi + "/pic", {.body = "new", .delayMs = 20});
  std::vector<HttpReply> got;
  for (const char* path : {"/missing", "/pic"})
    s.http.download(
        kApi + path, file, [&got](const HttpReply& r) { got.push_back(r); }, s.owner.owner());
  // Only the 404 has no delay, so exactly one reply comes now and the old file can be checked
  // before the second download lands.
  s.pass(0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 404);
  EXPECT_EQ(Storage::readFile(file), "old");
  s.pass(20);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].file, file);
  // The content went to the file, so the reply carries the path and an empty body.
  EXPECT_TRUE(got[1].body.empty());
  EXPECT_EQ(Storage::readFile(file), "new");
}

TEST(ScriptedHttp, TheBackendIsNotSwappedUnderPendingTransfers) {
  Scripted s;
  // With no answer and a clock that stands still, the request can neither finish nor time out, so
  // it is certain to be pending at the swap.
  s.script->on(kApi, {.never = true});
  s.send({.url = kApi});
  EXPECT_FALSE(s.http.setBackend(std::make_unique<ScriptedHttp>(s.clock)));
}

}  // namespace
