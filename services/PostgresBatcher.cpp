// PostgresStore: group commit for "coins", the call every round makes, so that one commit
// answers the calls of many threads.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "services/PostgresConnection.h"

namespace services {

namespace {
// Groups in flight at once before calls start to wait for the next. More than one keeps the
// database busy while a group's answer travels back; many would only split the waiting calls
// into more commits.
constexpr size_t kCoinsInFlight = 2;
// The most calls in one group: bounds how long its row locks are held.
constexpr size_t kMaxCoinsGroup = 64;

// A PostgreSQL array literal of `n` elements, every one quoted so that any text reads back as
// itself.
template <typename Element>
std::string arrayLiteral(size_t n, Element element) {
  std::string out = "{";
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '"';
    for (char ch : element(i)) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += '}';
  return out;
}
}  // namespace

// One "coins" call, on its caller's stack. `state` and `leads` are read and written under
// coinsMutex_ only; the rest belongs to whoever runs the call's group.
struct PostgresStore::CoinsCall {
  enum class State { waiting, done, again, failed };

  CoinsCall(const Visit& v, int64_t b, const EarningBound& e) : visit(v), balance(b), bound(e) {}

  const Visit& visit;
  int64_t balance;
  const EarningBound& bound;
  bool matched = false;  // the row was written
  bool registered = false;
  State outcome = State::waiting;  // set by the group's runner
  State state = State::waiting;
  bool leads = false;  // this call runs the next group
  std::condition_variable wake;
};

StoreResult<PlayerState> PostgresStore::setCoins(const Visit& v, int64_t balance,
                                                 const EarningBound& bound) {
  CoinsCall call(v, balance, bound);
  if (StoreError e = coinsTogether(call); e != StoreError::none) {
    return StoreResult<PlayerState>::fail(e);
  }
  if (call.matched) return {PlayerState{v.pid, call.registered}, StoreError::none};
  // Nothing matched, so nothing changed: an unknown player, or a raise beyond the allowance.
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    pg::Result known = c.run("SELECT 1 FROM players WHERE pid = $1", {v.pid});
    if (!known.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
    return StoreResult<PlayerState>::fail(known.rows() ? StoreError::implausibleBalance
                                                       : StoreError::unknownPlayer);
  });
}

StoreError PostgresStore::coinsTogether(CoinsCall& call) {
  using State = CoinsCall::State;
  std::unique_lock lock(coinsMutex_);
  if (coinsInFlight_ < kCoinsInFlight && waitingCoins_.empty()) {
    // An idle store answers a lone call at once.
    ++coinsInFlight_;
    lock.unlock();
    runCoinsGroup({&call});
    lock.lock();
    call.state = call.outcome;
    passCoinsSlotOn();
  } else {
    waitingCoins_.push_back(&call);
    call.wake.wait(lock, [&] { return call.leads || call.state != State::waiting; });
    if (call.leads) {
      // This call runs the next group: itself and the calls waiting behind it, one per player
      // (a player's second call waits for the group after).
      std::vector<CoinsCall*> group{&call};
      for (auto it = waitingCoins_.begin();
           it != waitingCoins_.end() && group.size() < kMaxCoinsGroup;) {
        const bool samePlayer = std::any_of(group.begin(), group.end(), [&](const CoinsCall* g) {
          return g->visit.pid == (*it)->visit.pid;
        });
        if (samePlayer) {
          ++it;
        } else {
          group.push_back(*it);
          it = waitingCoins_.erase(it);
        }
      }
      lock.unlock();
      runCoinsGroup(group);
      lock.lock();
      for (CoinsCall* g : group) {
        // Under the lock: a caller returns only once it sees its state, so none has gone yet.
        g->state = g->outcome;
        if (g != &call) g->wake.notify_one();
      }
      passCoinsSlotOn();
    }
  }
  State result = call.state;
  lock.unlock();
  if (result == State::again) {
    // Its group was refused as a whole (a deadlock with another server, say): alone, this time.
    runCoinsGroup({&call});
    result = call.outcome;
  }
  return result == State::done ? StoreError::none : StoreError::failed;
}

void PostgresStore::passCoinsSlotOn() {
  if (waitingCoins_.empty()) {
    --coinsInFlight_;
    return;
  }
  // Taken off the queue at once, so that a second slot passed on meanwhile goes to the next.
  CoinsCall* next = waitingCoins_.front();
  waitingCoins_.pop_front();
  next->leads = true;
  next->wake.notify_one();
}

void PostgresStore::runCoinsGroup(const std::vector<CoinsCall*>& group) {
  using State = CoinsCall::State;
  // The allowance, the check and the write in one statement on the players' rows: PostgreSQL
  // re-checks the condition against the newest row when two servers race for one. Rows are named
  // in pid order, so that two groups lock shared rows in the same order.
  std::vector<const CoinsCall*> calls(group.begin(), group.end());
  std::sort(calls.begin(), calls.end(),
            [](const CoinsCall* a, const CoinsCall* b) { return a->visit.pid < b->visit.pid; });
  auto column = [&](auto field) {
    return arrayLiteral(calls.size(), [&](size_t i) { return field(*calls[i]); });
  };
  auto number = [](auto v) { return *pg::Param(v).value; };
  const std::string pids = column([](const CoinsCall& c) { return c.visit.pid; });
  const std::string ats = column([&](const CoinsCall& c) { return number(c.visit.at); });
  const std::string platforms =
      column([&](const CoinsCall& c) { return number(c.visit.platform); });
  const std::string devices = column([](const CoinsCall& c) { return c.visit.device; });
  const std::string balances = column([&](const CoinsCall& c) { return number(c.balance); });
  const std::string rates = column([&](const CoinsCall& c) { return number(c.bound.perSecond); });
  const std::string headrooms =
      column([&](const CoinsCall& c) { return number(c.bound.headroom); });
  bool refusedByDatabase = false;
  auto r = single<pg::Result>([&](PgConnection& c) -> StoreResult<pg::Result> {
    pg::Result res = c.run(
        "UPDATE players p SET last_seen = v.at, platform = v.platform, device = v.device, "
        "coins = v.balance, earn_credit = p.earn_credit + v.rate * greatest(0, v.at - "
        "coalesce(p.credit_at, p.created)) - greatest(0, v.balance - p.coins), credit_at = v.at "
        "FROM unnest($1::text[], $2::bigint[], $3::integer[], $4::text[], $5::bigint[], "
        "$6::float8[], $7::float8[]) AS v(pid, at, platform, device, balance, rate, headroom) "
        "WHERE p.pid = v.pid AND (v.balance <= p.coins OR (v.balance - p.coins) <= "
        "p.earn_credit + v.rate * greatest(0, v.at - coalesce(p.credit_at, p.created)) + "
        "v.headroom) "
        "RETURNING p.pid, p.registered",
        {pids, ats, platforms, devices, balances, rates, headrooms});
    if (!res.ok()) {
      // A statement the database refused on a sound connection changed nothing.
      refusedByDatabase = c.healthy();
      return StoreResult<pg::Result>::fail(StoreError::failed);
    }
    return {std::move(res), StoreError::none};
  });
  if (!r.ok()) {
    const State s = refusedByDatabase && group.size() > 1 ? State::again : State::failed;
    for (CoinsCall* g : group) g->outcome = s;
    return;
  }
  const pg::Result& rows = *r.value;
  for (CoinsCall* g : group) {
    g->matched = false;
    for (int i = 0; i < rows.rows(); ++i) {
      if (rows.text(i, 0) == g->visit.pid) {
        g->matched = true;
        g->registered = rows.boolean(i, 1);
        break;
      }
    }
    g->outcome = State::done;
  }
}

}  // namespace services
