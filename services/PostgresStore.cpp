#include "services/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "services/PostgresSchema.h"

namespace services {

namespace {

// A statement parameter: text, raw bytes (bytea) or NULL.
struct Param {
  std::optional<std::string> value;
  bool binary = false;

  Param(std::nullopt_t) {}
  Param(const std::string& s) : value(s) {}
  Param(const char* s) : value(std::string(s)) {}
  Param(int64_t v) : value(std::to_string(v)) {}
  Param(int v) : value(std::to_string(v)) {}
  Param(bool v) : value(v ? "true" : "false") {}
  Param(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    value = buf;
  }
  static Param bytes(const std::string& b) {
    Param p(b);
    p.binary = true;
    return p;
  }
  template <typename T>
  Param(const std::optional<T>& v) {
    if (v) *this = Param(*v);
  }
};

// An owned result.
class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r) {}
  Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Result& operator=(Result&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  ~Result() { PQclear(r_); }

  bool ok() const {
    auto s = r_ ? PQresultStatus(r_) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }
  int rows() const { return r_ ? PQntuples(r_) : 0; }
  bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
  }
  int64_t integer(int row, int col) const {
    int64_t v = 0;
    const char* p = PQgetvalue(r_, row, col);
    std::from_chars(p, p + PQgetlength(r_, row, col), v);
    return v;
  }
  double real(int row, int col) const {
    // Values are written by this store with "%.17g"; strtod reads them back exactly.
    return std::strtod(PQgetvalue(r_, row, col), nullptr);
  }
  bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
  const char* error() const { return r_ ? PQresultErrorMessage(r_) : "no result"; }
  // The affected row count of an INSERT/UPDATE/DELETE.
  int64_t changed() const {
    const char* n = r_ ? PQcmdTuples(r_) : "";
    int64_t v = 0;
    std::from_chars(n, n + std::strlen(n), v);
    return v;
  }

 private:
  PGresult* r_;
};

}  // namespace

// One libpq connection and the statements prepared on it.
class PgConnection {
 public:
  explicit PgConnection(PGconn* c) : c_(c) {}
  ~PgConnection() { PQfinish(c_); }

  bool healthy() const { return PQstatus(c_) == CONNECTION_OK; }

  // Runs one of this file's statements (prepared on first use), text or binary results.
  Result run(const char* sql, std::initializer_list<Param> params = {}, bool binaryResult = false) {
    std::string& name = prepared_[sql];
    if (name.empty()) {
      std::string candidate = "s" + std::to_string(prepared_.size());
      Result prep(PQprepare(c_, candidate.c_str(), sql, 0, nullptr));
      if (!prep.ok()) {
        report(sql, prep.error());
        prepared_.erase(sql);
        return prep;
      }
      name = candidate;
    }
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
      values.push_back(p.value ? p.value->data() : nullptr);
      lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
      formats.push_back(p.binary ? 1 : 0);
    }
    Result r(PQexecPrepared(c_, name.c_str(), static_cast<int>(values.size()), values.data(),
                            lengths.data(), formats.data(), binaryResult ? 1 : 0));
    if (!r.ok()) report(sql, r.error());
    return r;
  }
  // A statement without parameters, not prepared (BEGIN, COMMIT, schema).
  Result exec(const char* sql) {
    Result r(PQexec(c_, sql));
    if (!r.ok()) report(sql, r.error());
    return r;
  }
  PGconn* raw() { return c_; }

 private:
  static void report(const char* sql, const char* error) {
    std::string first(sql, std::min<size_t>(std::strlen(sql), 60));
    // libpq's messages end with a line end; one of our own may not.
    const size_t n = std::strlen(error);
    std::fprintf(stderr, "store: %s: %s%s", first.c_str(), error,
                 n > 0 && error[n - 1] == '\n' ? "" : "\n");
  }

  PGconn* c_;
  std::unordered_map<const char*, std::string> prepared_;
};

std::string redactDatabaseUrl(const std::string& url) {
  // postgresql://user:secret@host/db and "password=secret" both hide the secret.
  std::string out = url;
  if (auto scheme = out.find("://"); scheme != std::string::npos) {
    auto at = out.find('@', scheme + 3);
    auto colon = out.find(':', scheme + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at) {
      out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  for (size_t pos = 0; (pos = out.find("password=", pos)) != std::string::npos;) {
    size_t end = out.find_first_of(" &", pos);
    if (end == std::string::npos) end = out.size();
    out.replace(pos + 9, end - pos - 9, "***");
    pos += 12;
  }
  return out;
}

namespace {

std::unique_ptr<PgConnection> connect(const std::string& url) {
  PGconn* c = PQconnectdb(url.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::fprintf(stderr, "store: cannot connect to %s: %s", redactDatabaseUrl(url).c_str(),
                 PQerrorMessage(c));
    PQfinish(c);
    return nullptr;
  }
  return std::make_unique<PgConnection>(c);
}

}  // namespace

class PostgresStore::Lease {
 public:
  Lease(PostgresStore& s, std::unique_ptr<PgConnection> c) : store_(s), c_(std::move(c)) {}
  Lease(Lease&&) = default;
  ~Lease() { store_.giveBack(std::move(c_)); }
  PgConnection* get() { return c_.get(); }
  // Drops a broken connection and opens another; false when the database cannot be reached.
  bool reconnect() {
    c_ = connect(store_.url_);
    return c_ != nullptr;
  }

 private:
  PostgresStore& store_;
  std::unique_ptr<PgConnection> c_;
};

PostgresStore::PostgresStore(std::string url, size_t poolSize)
    : url_(std::move(url)), poolSize_(std::max<size_t>(poolSize, 1)) {}

PostgresStore::~PostgresStore() = default;

std::unique_ptr<PostgresStore> PostgresStore::open(const std::string& url, size_t poolSize) {
  std::unique_ptr<PostgresStore> store(new PostgresStore(url, poolSize));
  auto c = connect(url);
  if (!c) return nullptr;
  if (!migratePostgres(c->raw())) return nullptr;
  store->idle_.push_back(std::move(c));
  return store;
}

PostgresStore::Lease PostgresStore::lease() {
  std::unique_ptr<PgConnection> c;
  {
    std::unique_lock lock(poolMutex_);
    poolFree_.wait(lock, [&] { return !idle_.empty() || leased_ < poolSize_; });
    ++leased_;
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  // Opened outside the lock: a slow connect must not hold up calls that have a connection.
  if (!c || !c->healthy()) c = connect(url_);
  return Lease(*this, std::move(c));
}

void PostgresStore::giveBack(std::unique_ptr<PgConnection> c) {
  {
    std::lock_guard lock(poolMutex_);
    --leased_;
    if (c && c->healthy()) idle_.push_back(std::move(c));
  }
  poolFree_.notify_one();
}

template <typename T, typename Body>
StoreResult<T> PostgresStore::single(Body&& body) {
  auto l = lease();
  // One retry on a fresh connection when the pooled one turned out to be dead (a database
  // restart): the statement cannot have committed on a connection that never reached it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!l.get() && !l.reconnect()) return StoreResult<T>::fail(StoreError::failed);
    StoreResult<T> r = body(*l.get());
    if (r.ok() || r.error != StoreError::failed || l.get()->healthy() || attempt > 0) return r;
    if (!l.reconnect()) return r;
  }
  return StoreResult<T>::fail(StoreError::failed);
}

template <typename T, typename Body>
StoreResult<T> PostgresStore::transaction(Body&& body) {
  auto l = lease();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!l.get() && !l.reconnect()) return StoreResult<T>::fail(StoreError::failed);
    PgConnection& c = *l.get();
    if (!c.exec("BEGIN").ok()) {
      // Nothing was done on this connection yet: a dead one may be replaced and the call retried.
      if (attempt == 0 && !c.healthy() && l.reconnect()) continue;
      return StoreResult<T>::fail(StoreError::failed);
    }
    StoreResult<T> r = body(c);
    if (!r.ok()) {
      c.exec("ROLLBACK");
      return r;
    }
    // A COMMIT whose answer was lost is reported as a failure: the game then keeps its own state
    // and sends again, which every command tolerates.
    if (!c.exec("COMMIT").ok()) return StoreResult<T>::fail(StoreError::failed);
    return r;
  }
  return StoreResult<T>::fail(StoreError::failed);
}

namespace {

// The visit every player command records, returning the registered flag.
constexpr const char* kVisit =
    "UPDATE players SET last_seen = $1, platform = $2, device = $3 WHERE pid = $4 "
    "RETURNING registered";

StoreResult<PlayerState> visit(PgConnection& c, const Visit& v) {
  Result r = c.run(kVisit, {v.at, v.platform, v.device, v.pid});
  if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
  if (r.rows() == 0) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
  return {PlayerState{v.pid, r.boolean(0, 0)}, StoreError::none};
}

// A visit, then `body` with the player's state; body's error refuses the whole call.
template <typename Body>
StoreResult<PlayerState> playerCommand(PgConnection& c, const Visit& v, Body&& body) {
  auto st = visit(c, v);
  if (!st.ok()) return st;
  StoreError err = body(*st.value);
  if (err != StoreError::none) return StoreResult<PlayerState>::fail(err);
  return st;
}

Registration registrationAt(const Result& r, int row, int col) {
  return Registration{r.text(row, col),     r.text(row, col + 1), r.text(row, col + 2),
                      r.text(row, col + 3), r.text(row, col + 4), r.text(row, col + 5)};
}

}  // namespace

StoreResult<PlayerState> PostgresStore::createPlayer(const Visit& v) {
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    Result r = c.run(
        "INSERT INTO players (pid, created, last_seen, platform, device) VALUES ($1, $2, $2, $3, "
        "$4)",
        {v.pid, v.at, v.platform, v.device});
    if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
    return {PlayerState{v.pid, false}, StoreError::none};
  });
}

StoreResult<PlayerState> PostgresStore::touch(const Visit& v) {
  return single<PlayerState>([&](PgConnection& c) { return visit(c, v); });
}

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
    Result known = c.run("SELECT 1 FROM players WHERE pid = $1", {v.pid});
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
  auto number = [](auto v) { return *Param(v).value; };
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
  auto r = single<Result>([&](PgConnection& c) -> StoreResult<Result> {
    Result res = c.run(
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
      return StoreResult<Result>::fail(StoreError::failed);
    }
    return {std::move(res), StoreError::none};
  });
  if (!r.ok()) {
    const State s = refusedByDatabase && group.size() > 1 ? State::again : State::failed;
    for (CoinsCall* g : group) g->outcome = s;
    return;
  }
  const Result& rows = *r.value;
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

StoreResult<PlayerState> PostgresStore::addVideo(const Visit& v) {
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    Result r = c.run(
        "UPDATE players SET last_seen = $1, platform = $2, device = $3, videos = videos + 1 "
        "WHERE pid = $4 RETURNING registered",
        {v.at, v.platform, v.device, v.pid});
    if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
    if (r.rows() == 0) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
    return {PlayerState{v.pid, r.boolean(0, 0)}, StoreError::none};
  });
}

StoreResult<PlayerState> PostgresStore::addWorld(const Visit& v, const std::string& world) {
  return transaction<PlayerState>([&](PgConnection& c) {
    return playerCommand(c, v, [&](PlayerState&) {
      Result r = c.run(
          "INSERT INTO worlds (pid, world, bought_at) VALUES ($1, $2, $3) "
          "ON CONFLICT (pid, world) DO NOTHING",
          {v.pid, world, v.at});
      return r.ok() ? StoreError::none : StoreError::failed;
    });
  });
}

StoreResult<PlayerState> PostgresStore::saveRegistration(const Visit& v, const Registration& reg,
                                                         bool mustBeRegistered) {
  return transaction<PlayerState>([&](PgConnection& c) {
    return playerCommand(c, v, [&](PlayerState& st) {
      if (mustBeRegistered && !st.registered) return StoreError::notRegistered;
      Result r = c.run(
          "UPDATE players SET first_name = $2, last_name = $3, email = $4, phone = $5, "
          "birth = $6, country = $7, registered = true, "
          "registered_at = coalesce(registered_at, $8) WHERE pid = $1",
          {v.pid, reg.first, reg.last, reg.email, reg.phone, reg.birth, reg.country, v.at});
      if (!r.ok()) return StoreError::failed;
      st.registered = true;
      return StoreError::none;
    });
  });
}

StoreResult<PlayerRecord> PostgresStore::player(const Visit& v) {
  using R = StoreResult<PlayerRecord>;
  return transaction<PlayerRecord>([&](PgConnection& c) -> R {
    auto st = visit(c, v);
    if (!st.ok()) return R::fail(st.error);
    Result r = c.run(
        "SELECT coins, registered, first_name, last_name, email, phone, birth, country "
        "FROM players WHERE pid = $1",
        {v.pid});
    if (!r.ok() || r.rows() != 1) return R::fail(StoreError::failed);
    PlayerRecord rec{*st.value, r.integer(0, 0), std::nullopt};
    if (r.boolean(0, 1)) rec.registration = registrationAt(r, 0, 2);
    return {rec, StoreError::none};
  });
}

StoreResult<PlayerState> PostgresStore::addEntries(const Visit& v, const EntriesOrder& o) {
  return transaction<PlayerState>([&](PgConnection& c) {
    return playerCommand(c, v, [&](PlayerState& st) {
      if (!st.registered) return StoreError::notRegistered;
      // The row lock keeps two servers from spending the same balance at once, and from buying
      // one order twice.
      Result bal = c.run(
          "SELECT coins, earn_credit, coalesce(credit_at, created) FROM players WHERE pid = $1 "
          "FOR UPDATE",
          {v.pid});
      if (!bal.ok() || bal.rows() != 1) return StoreError::failed;
      if (!o.requestId.empty()) {
        Result seen = c.run("SELECT 1 FROM entry_log WHERE pid = $1 AND request_id = $2 LIMIT 1",
                            {v.pid, o.requestId});
        if (!seen.ok()) return StoreError::failed;
        if (seen.rows() > 0) return StoreError::none;
      }
      Result price =
          c.run("SELECT coins_per_entry FROM products WHERE id = $1 AND active", {o.productId});
      if (!price.ok()) return StoreError::failed;
      if (price.rows() == 0) return StoreError::unknownProduct;
      const int64_t each = price.integer(0, 0);
      const double elapsed = static_cast<double>(std::max<int64_t>(0, v.at - bal.integer(0, 2)));
      const EntriesJudgement j = judgeEntries(o, each, bal.integer(0, 0), bal.real(0, 1), elapsed);
      if (j.error != StoreError::none) return j.error;
      if (!c.run("INSERT INTO entries (pid, product_id, count) VALUES ($1, $2, $3) "
                 "ON CONFLICT (pid, product_id) DO UPDATE SET count = entries.count + "
                 "excluded.count",
                 {v.pid, o.productId, o.count})
               .ok()) {
        return StoreError::failed;
      }
      if (!c.run("INSERT INTO entry_log (pid, product_id, count, cost, remaining, at, request_id) "
                 "VALUES ($1, $2, $3, $4, $5, $6, nullif($7, ''))",
                 {v.pid, o.productId, o.count, j.cost, o.remaining, v.at, o.requestId})
               .ok()) {
        return StoreError::failed;
      }
      return c.run("UPDATE players SET coins = $2, earn_credit = $3, credit_at = $4 WHERE pid = $1",
                   {v.pid, o.remaining, j.credit, v.at})
                     .ok()
                 ? StoreError::none
                 : StoreError::failed;
    });
  });
}

StoreResult<PlayerState> PostgresStore::peek(const std::string& pid) {
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    Result r = c.run("SELECT registered FROM players WHERE pid = $1", {pid});
    if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
    if (r.rows() == 0) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
    return {PlayerState{pid, r.boolean(0, 0)}, StoreError::none};
  });
}

StoreResult<Storefront> PostgresStore::offers(const Visit& v) {
  using R = StoreResult<Storefront>;
  return transaction<Storefront>([&](PgConnection& c) -> R {
    auto st = visit(c, v);
    if (!st.ok()) return R::fail(st.error);
    Result r = c.run(
        "SELECT p.id, p.name, p.description, p.rules, p.coins_per_entry, p.picture IS NOT NULL, "
        "coalesce(e.count, 0) FROM products p "
        "LEFT JOIN entries e ON e.product_id = p.id AND e.pid = $1 "
        "WHERE p.active ORDER BY p.id",
        {v.pid});
    if (!r.ok()) return R::fail(StoreError::failed);
    Storefront out{*st.value, {}};
    for (int i = 0; i < r.rows(); ++i) {
      Offer o;
      o.product.id = r.integer(i, 0);
      o.product.name = r.text(i, 1);
      o.product.description = r.text(i, 2);
      o.product.rules = r.text(i, 3);
      o.product.coinsPerEntry = r.integer(i, 4);
      o.product.hasPicture = r.boolean(i, 5);
      o.entries = r.integer(i, 6);
      out.offers.push_back(std::move(o));
    }
    return {std::move(out), StoreError::none};
  });
}

StoreResult<Defaults> PostgresStore::defaults() {
  return defaults_.get([&] { return readDefaults(); });
}

StoreResult<Defaults> PostgresStore::readDefaults() {
  return single<Defaults>([&](PgConnection& c) -> StoreResult<Defaults> {
    Result r = c.run(
        "SELECT key, value FROM settings WHERE key IN "
        "('perView', 'playMin', 'playMax', 'maxViews', 'multiplier')");
    if (!r.ok()) return StoreResult<Defaults>::fail(StoreError::failed);
    Defaults d;
    for (int i = 0; i < r.rows(); ++i) {
      d.set(r.text(i, 0), r.real(i, 1));
    }
    return {d, StoreError::none};
  });
}

StoreResult<bool> PostgresStore::setDefaults(const Defaults& d) {
  defaults_.invalidate();
  return transaction<bool>([&](PgConnection& c) -> StoreResult<bool> {
    const std::pair<const char*, double> values[] = {{"perView", d.perView},
                                                     {"playMin", d.playMin},
                                                     {"playMax", d.playMax},
                                                     {"maxViews", d.maxViews},
                                                     {"multiplier", d.multiplier}};
    for (const auto& [key, value] : values) {
      if (!c.run("INSERT INTO settings (key, value) VALUES ($1, $2) "
                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                 {key, value})
               .ok()) {
        return StoreResult<bool>::fail(StoreError::failed);
      }
    }
    return {true, StoreError::none};
  });
}

StoreResult<std::string> PostgresStore::prizeText() {
  return single<std::string>([&](PgConnection& c) -> StoreResult<std::string> {
    Result r = c.run("SELECT value FROM settings WHERE key = 'prizeText'");
    if (!r.ok()) return StoreResult<std::string>::fail(StoreError::failed);
    return {r.rows() ? r.text(0, 0) : std::string(), StoreError::none};
  });
}

StoreResult<bool> PostgresStore::setPrizeText(const std::string& text) {
  return single<bool>([&](PgConnection& c) -> StoreResult<bool> {
    Result r = c.run(
        "INSERT INTO settings (key, value) VALUES ('prizeText', $1) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        {text});
    if (!r.ok()) return StoreResult<bool>::fail(StoreError::failed);
    return {true, StoreError::none};
  });
}

StoreResult<Picture> PostgresStore::productPicture(int64_t productId) {
  return single<Picture>([&](PgConnection& c) -> StoreResult<Picture> {
    // Binary results: the picture arrives as its bytes, the type as its text.
    Result r = c.run(
        "SELECT picture_mime, picture FROM products WHERE id = $1::bigint AND picture IS NOT NULL",
        {productId}, true);
    if (!r.ok()) return StoreResult<Picture>::fail(StoreError::failed);
    if (r.rows() == 0) return StoreResult<Picture>::fail(StoreError::unknownProduct);
    return {Picture{r.text(0, 0), r.text(0, 1)}, StoreError::none};
  });
}

StoreResult<int64_t> PostgresStore::addPhoto(const std::string& id, const Picture& photo,
                                             int64_t at, const PhotoRetention& keep) {
  using R = StoreResult<int64_t>;
  return transaction<int64_t>([&](PgConnection& c) -> R {
    if (!c.run("INSERT INTO photos (id, mime, data, at, size) VALUES ($1, $2, $3, $4, $5)",
               {id, photo.mime, Param::bytes(photo.bytes), at,
                static_cast<int64_t>(photo.bytes.size())})
             .ok()) {
      return R::fail(StoreError::failed);
    }
    int64_t removed = 0;
    if (keep.maxAgeSeconds > 0) {
      Result old =
          c.run("DELETE FROM photos WHERE at < $1 AND id <> $2", {at - keep.maxAgeSeconds, id});
      if (!old.ok()) return R::fail(StoreError::failed);
      removed += old.changed();
    }
    if (keep.maxTotalBytes > 0) {
      // The oldest beyond the cap, by a running total newest first; never the new photo.
      Result cut = c.run(
          "DELETE FROM photos WHERE id IN (SELECT id FROM (SELECT id, sum(size) OVER "
          "(ORDER BY (id = $1) DESC, at DESC, seq DESC) AS kept FROM photos) t "
          "WHERE kept > $2 AND id <> $1)",
          {id, keep.maxTotalBytes});
      if (!cut.ok()) return R::fail(StoreError::failed);
      removed += cut.changed();
    }
    return {removed, StoreError::none};
  });
}

StoreResult<Picture> PostgresStore::photo(const std::string& id) {
  return single<Picture>([&](PgConnection& c) -> StoreResult<Picture> {
    Result r = c.run("SELECT mime, data FROM photos WHERE id = $1", {id}, true);
    if (!r.ok()) return StoreResult<Picture>::fail(StoreError::failed);
    if (r.rows() == 0) return StoreResult<Picture>::fail(StoreError::unknownProduct);
    return {Picture{r.text(0, 0), r.text(0, 1)}, StoreError::none};
  });
}

StoreResult<int64_t> PostgresStore::addProduct(const ProductInput& p) {
  return single<int64_t>([&](PgConnection& c) -> StoreResult<int64_t> {
    std::optional<std::string> mime, bytes;
    if (p.picture) mime = p.picture->mime, bytes = p.picture->bytes;
    Result r = c.run(
        "INSERT INTO products (name, description, rules, coins_per_entry, active, picture_mime, "
        "picture) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
        {p.name.value_or(""), p.description.value_or(""), p.rules.value_or(""),
         p.coinsPerEntry.value_or(0), p.active.value_or(true), mime,
         bytes ? Param::bytes(*bytes) : Param(std::nullopt)});
    if (!r.ok() || r.rows() != 1) return StoreResult<int64_t>::fail(StoreError::failed);
    return {r.integer(0, 0), StoreError::none};
  });
}

StoreResult<bool> PostgresStore::changeProduct(int64_t id, const ProductInput& p) {
  return single<bool>([&](PgConnection& c) -> StoreResult<bool> {
    std::optional<std::string> mime, bytes;
    if (p.picture) mime = p.picture->mime, bytes = p.picture->bytes;
    // Absent fields keep their value (NULL parameters fall back to the column).
    Result r = c.run(
        "UPDATE products SET name = coalesce($2, name), description = coalesce($3, description), "
        "rules = coalesce($4, rules), coins_per_entry = coalesce($5, coins_per_entry), "
        "active = coalesce($6, active), picture_mime = coalesce($7, picture_mime), "
        "picture = coalesce($8, picture) WHERE id = $1",
        {id, p.name, p.description, p.rules, p.coinsPerEntry, p.active, mime,
         bytes ? Param::bytes(*bytes) : Param(std::nullopt)});
    if (!r.ok()) return StoreResult<bool>::fail(StoreError::failed);
    if (r.changed() == 0) return StoreResult<bool>::fail(StoreError::unknownProduct);
    return {true, StoreError::none};
  });
}

StoreResult<std::vector<Product>> PostgresStore::products() {
  using R = StoreResult<std::vector<Product>>;
  return single<std::vector<Product>>([&](PgConnection& c) -> R {
    Result r = c.run(
        "SELECT p.id, p.name, p.description, p.rules, p.coins_per_entry, p.active, "
        "p.picture IS NOT NULL, (SELECT coalesce(sum(count), 0) FROM entries e "
        "WHERE e.product_id = p.id) FROM products p ORDER BY p.id");
    if (!r.ok()) return R::fail(StoreError::failed);
    std::vector<Product> out;
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back(Product{r.integer(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3),
                            r.integer(i, 4), r.boolean(i, 5), r.boolean(i, 6), r.integer(i, 7)});
    }
    return {std::move(out), StoreError::none};
  });
}

StoreResult<std::vector<PlayerSummary>> PostgresStore::players() {
  using R = StoreResult<std::vector<PlayerSummary>>;
  // One snapshot for both queries, so a world bought meanwhile cannot name a missing player.
  return transaction<std::vector<PlayerSummary>>([&](PgConnection& c) -> R {
    // Byte order of the ids, as the embedded store sorts them.
    Result r = c.run(
        "SELECT pid, platform, device, coins, videos, created, last_seen, registered, first_name, "
        "last_name, email, phone, birth, country FROM players ORDER BY created, pid COLLATE \"C\"");
    if (!r.ok()) return R::fail(StoreError::failed);
    std::vector<PlayerSummary> out;
    std::unordered_map<std::string, size_t> index;
    for (int i = 0; i < r.rows(); ++i) {
      PlayerSummary p;
      p.pid = r.text(i, 0);
      p.platform = static_cast<int>(r.integer(i, 1));
      p.device = r.text(i, 2);
      p.coins = r.integer(i, 3);
      p.videos = r.integer(i, 4);
      p.created = r.integer(i, 5);
      p.lastSeen = r.integer(i, 6);
      if (r.boolean(i, 7)) p.registration = registrationAt(r, i, 8);
      index[p.pid] = out.size();
      out.push_back(std::move(p));
    }
    Result w =
        c.run("SELECT pid, world FROM worlds ORDER BY pid COLLATE \"C\", world COLLATE \"C\"");
    if (!w.ok()) return R::fail(StoreError::failed);
    for (int i = 0; i < w.rows(); ++i) {
      auto it = index.find(w.text(i, 0));
      if (it != index.end()) out[it->second].worlds.push_back(w.text(i, 1));
    }
    return {std::move(out), StoreError::none};
  });
}

StoreResult<std::vector<EntryHolding>> PostgresStore::holdings(int64_t productId) {
  using R = StoreResult<std::vector<EntryHolding>>;
  return transaction<std::vector<EntryHolding>>([&](PgConnection& c) -> R {
    Result exists = c.run("SELECT 1 FROM products WHERE id = $1", {productId});
    if (!exists.ok()) return R::fail(StoreError::failed);
    if (exists.rows() == 0) return R::fail(StoreError::unknownProduct);
    // The same stable order as the embedded store, so a drawing's seed picks the same winner.
    Result r = c.run(
        "SELECT pid, count FROM entries WHERE product_id = $1 AND count > 0 "
        "ORDER BY pid COLLATE \"C\"",
        {productId});
    if (!r.ok()) return R::fail(StoreError::failed);
    std::vector<EntryHolding> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.integer(i, 1)});
    return {std::move(out), StoreError::none};
  });
}

StoreResult<int64_t> PostgresStore::recordDraw(const DrawRecord& d) {
  return single<int64_t>([&](PgConnection& c) -> StoreResult<int64_t> {
    Result r = c.run(
        "INSERT INTO draws (product_id, winner, winner_entries, total_entries, at) "
        "VALUES ($1, $2, $3, $4, $5) RETURNING id",
        {d.productId, d.winner, d.winnerEntries, d.totalEntries, d.at});
    if (!r.ok() || r.rows() != 1) return StoreResult<int64_t>::fail(StoreError::failed);
    return {r.integer(0, 0), StoreError::none};
  });
}

StoreResult<std::vector<DrawRecord>> PostgresStore::draws() {
  using R = StoreResult<std::vector<DrawRecord>>;
  return single<std::vector<DrawRecord>>([&](PgConnection& c) -> R {
    Result r = c.run(
        "SELECT id, product_id, winner, winner_entries, total_entries, at FROM draws ORDER BY id");
    if (!r.ok()) return R::fail(StoreError::failed);
    std::vector<DrawRecord> out;
    for (int i = 0; i < r.rows(); ++i) {
      out.push_back({r.integer(i, 0), r.integer(i, 1), r.text(i, 2), r.integer(i, 3),
                     r.integer(i, 4), r.integer(i, 5)});
    }
    return {std::move(out), StoreError::none};
  });
}

StoreResult<int64_t> PostgresStore::photoBytes() {
  return single<int64_t>([&](PgConnection& c) -> StoreResult<int64_t> {
    // octet_length reads a stored value's length from its header, not the value.
    Result r = c.run("SELECT coalesce(sum(octet_length(data)), 0)::bigint FROM photos");
    if (!r.ok() || r.rows() != 1) return StoreResult<int64_t>::fail(StoreError::failed);
    return {r.integer(0, 0), StoreError::none};
  });
}

std::optional<bool> PostgresStore::takeToken(const std::string& name, const std::string& address,
                                             double perSecond, double burst) {
  if (perSecond <= 0) return true;
  // One statement: the bucket's row lock orders the servers' takes, and the database's clock is
  // the one clock they share. A bucket is refilled by the time since its last take, and kept only
  // while it is not full again (full_at), which is when a missing row means the same.
  static const char* const kTake =
      "WITH t AS (SELECT extract(epoch FROM clock_timestamp())::float8 AS now) "
      "INSERT INTO rate_buckets AS b (name, address, tokens, at, full_at) "
      "SELECT $1, $2, $4::float8 - 1, t.now, t.now + 1 / $3::float8 FROM t "
      "ON CONFLICT (name, address) DO UPDATE SET "
      "tokens = least($4::float8, b.tokens + greatest(0, excluded.at - b.at) * $3::float8) - 1, "
      "at = excluded.at, "
      "full_at = excluded.at + ($4::float8 + 1 - least($4::float8, b.tokens + "
      "greatest(0, excluded.at - b.at) * $3::float8)) / $3::float8 "
      "WHERE least($4::float8, b.tokens + greatest(0, excluded.at - b.at) * $3::float8) >= 1 "
      "RETURNING 1";
  auto r = single<bool>([&](PgConnection& c) -> StoreResult<bool> {
    Result taken = c.run(kTake, {name, address, perSecond, burst});
    if (!taken.ok()) return StoreResult<bool>::fail(StoreError::failed);
    // Now and then, one server forgets the full buckets.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = bucketsPrunedAt_.load(std::memory_order_relaxed);
    if (now - last >= 10 && bucketsPrunedAt_.compare_exchange_strong(last, now)) {
      c.run("DELETE FROM rate_buckets WHERE full_at < extract(epoch FROM clock_timestamp())");
    }
    return {taken.rows() == 1, StoreError::none};
  });
  if (!r.ok()) return std::nullopt;
  return *r.value;
}

}  // namespace services
