// SqliteStore: the schema and the SQL of every call.
#include "services/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>

#include "services/SqliteStatement.h"

namespace services {

namespace {

// Highest schema version this code can open: createSchema refuses a file that records a larger
// one. A new migration needs this number raised together with its entry in kSqliteMigrations.
constexpr int kSchemaVersion = 5;
// Marks calls that are one SQL statement and need no savepoint.
constexpr bool kOneStatement = true;

// Version 1 of the schema, run on each createSchema call; IF NOT EXISTS leaves existing tables
// alone. Columns such as earn_credit, request_id and seq are absent on purpose, because a new file
// gets them from the migrations like an old one. Adding a column here would not reach existing
// tables, and an ALTER TABLE adding the same column would then fail on a new file.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players (
  pid TEXT PRIMARY KEY,
  created INTEGER NOT NULL,
  last_seen INTEGER NOT NULL,
  platform INTEGER NOT NULL,
  device TEXT NOT NULL,
  coins INTEGER NOT NULL DEFAULT 0,
  videos INTEGER NOT NULL DEFAULT 0,
  registered INTEGER NOT NULL DEFAULT 0,
  first_name TEXT, last_name TEXT, email TEXT, phone TEXT, birth TEXT, country TEXT,
  registered_at INTEGER
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS worlds (
  pid TEXT NOT NULL REFERENCES players(pid),
  world TEXT NOT NULL,
  bought_at INTEGER NOT NULL,
  PRIMARY KEY (pid, world)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS products (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  rules TEXT NOT NULL DEFAULT '',
  coins_per_entry INTEGER NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  picture_mime TEXT,
  picture BLOB
);
CREATE TABLE IF NOT EXISTS entries (
  pid TEXT NOT NULL REFERENCES players(pid),
  product_id INTEGER NOT NULL REFERENCES products(id),
  count INTEGER NOT NULL,
  PRIMARY KEY (pid, product_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS entries_by_product ON entries(product_id, pid);
CREATE TABLE IF NOT EXISTS entry_log (
  id INTEGER PRIMARY KEY,
  pid TEXT NOT NULL,
  product_id INTEGER NOT NULL,
  count INTEGER NOT NULL,
  cost INTEGER NOT NULL,
  remaining INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS draws (
  id INTEGER PRIMARY KEY,
  product_id INTEGER NOT NULL,
  winner TEXT NOT NULL,
  winner_entries INTEGER NOT NULL,
  total_entries INTEGER NOT NULL,
  at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS photos (
  id TEXT PRIMARY KEY,
  mime TEXT NOT NULL,
  data BLOB NOT NULL,
  at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY,
  applied_at INTEGER NOT NULL
);
)sql";

// The steps after the first schema above; append only, as in the PostgreSQL store. Each step is
// recorded in "schema_migrations" (and in user_version, which files of the first versions used).
struct SqliteMigration {
  // Compared with the file's recorded version: a step at or below it is skipped.
  int version;
  // May hold several statements. createSchema wraps them in a transaction, so the text must not
  // begin or commit one itself.
  const char* sql;
};
// Applied in array order, so versions must rise from entry to entry. A file at version 3 gets
// steps 4 and 5; step 5 relies on step 3 having made the index it drops.
constexpr SqliteMigration kSqliteMigrations[] = {
    // Each player's unused earning allowance and when it was last brought up to date (NULL: since
    // the player was created).
    {2,
     "ALTER TABLE players ADD COLUMN earn_credit REAL NOT NULL DEFAULT 0;"
     "ALTER TABLE players ADD COLUMN credit_at INTEGER;"},
    // Each photo's size beside its age, in an index that the retention reads without touching
    // the pictures.
    {3,
     "ALTER TABLE photos ADD COLUMN size INTEGER NOT NULL DEFAULT 0;"
     "UPDATE photos SET size = length(data);"
     "CREATE INDEX photos_by_age ON photos(at, size);"},
    // The game's id of each entries purchase, so that a repeat of one is answered, not bought.
    {4,
     "ALTER TABLE entry_log ADD COLUMN request_id TEXT;"
     "CREATE UNIQUE INDEX entry_log_by_request ON entry_log(pid, request_id) "
     "WHERE request_id IS NOT NULL;"},
    // The order of arrival within one second, so that the oldest go first even among photos of
    // the same second (those from before have 0 and go first in theirs).
    {5,
     "ALTER TABLE photos ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;"
     "DROP INDEX photos_by_age;"
     "CREATE INDEX photos_by_age ON photos(at, seq, size);"},
};
// Looks at the last entry alone; it stops the build when a step is appended without raising
// kSchemaVersion, or the other way round.
static_assert(kSqliteMigrations[std::size(kSqliteMigrations) - 1].version == kSchemaVersion);

}  // namespace

// Brings the file from whatever version it has to kSchemaVersion: base tables first, then the
// version lookup, then the missing steps one by one. It has to succeed before the other calls are
// used, since their SQL names columns that exist only after the later steps. On false, the steps
// committed so far stay, and a later run goes on from there.
bool SqliteStore::createSchema() {
  char* err = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "store: schema: %s\n", err ? err : "?");
    sqlite3_free(err);
    return false;
  }
  // The newest step applied: from the table, or from user_version in a file made before it.
  int64_t current = 1;
  // The larger of the two sources wins. Both give 0 on a new file, and current stays 1 because the
  // base schema has just been run. A file with user_version 3 and an empty table gives 3, so steps
  // 4 and 5 remain.
  for (const char* sql :
       {"SELECT coalesce(max(version), 0) FROM schema_migrations", "PRAGMA user_version"}) {
    // Scoped to the loop body so that it is reset before the migrations: SQLite refuses to drop an
    // index while a query on the connection is still running.
    Statement version = prepare(sql);
    if (version.step() == SQLITE_ROW) current = std::max(current, version.integer(0));
  }
  // Steps unknown to this code may have changed what the tables mean, so the file is refused
  // rather than used.
  if (current > kSchemaVersion) {
    std::fprintf(stderr, "store: the data file is of a newer version (%lld)\n",
                 static_cast<long long>(current));
    return false;
  }
  auto record = [&](int64_t version) {
    const std::string sql =
        "INSERT OR IGNORE INTO schema_migrations (version, applied_at) VALUES (" +
        std::to_string(version) +
        ", strftime('%s', 'now')); PRAGMA user_version=" + std::to_string(version) + ";";
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  // Fills in rows for steps the file already has, the base schema counting as 1. Without this, a
  // file known only by user_version would have gaps in the table.
  for (int64_t v = 1; v <= current; ++v) {
    if (!record(v)) return false;
  }
  for (const SqliteMigration& m : kSqliteMigrations) {
    if (m.version <= current) continue;
    // The step, its row and user_version commit together, so a step cannot be applied without
    // being recorded. IMMEDIATE takes the write lock at the start instead of partway through the
    // step.
    if (!exec("BEGIN IMMEDIATE")) return false;
    if (sqlite3_exec(db_, m.sql, nullptr, nullptr, &err) != SQLITE_OK || !record(m.version) ||
        !exec("COMMIT")) {
      // err is set only when the step's own SQL failed; for a failed record or COMMIT it is null
      // and the connection's message is used. The message must be read before the ROLLBACK, which
      // replaces it.
      std::fprintf(stderr, "store: migration %d: %s\n", m.version, err ? err : sqlite3_errmsg(db_));
      sqlite3_free(err);
      exec("ROLLBACK");
      return false;
    }
  }
  return true;
}

// Goes through defaults_, with readDefaults as the way to load the values; setDefaults invalidates
// the same object.
StoreResult<Defaults> SqliteStore::defaults() {
  return defaults_.get([&] { return readDefaults(); });
}

// Stamps the player's last visit and learns the registered flag in the same statement. It opens no
// batch of its own, so callers run it inside inBatch.
StoreResult<PlayerState> SqliteStore::visit(const Visit& v) {
  Statement s = prepare(
      "UPDATE players SET last_seen = ?1, platform = ?2, device = ?3 WHERE pid = ?4 "
      "RETURNING registered");
  s.bind(1, v.at).bind(2, static_cast<int64_t>(v.platform)).bind(3, v.device).bind(4, v.pid);
  int rc = s.step();
  if (rc == SQLITE_ROW) {
    PlayerState st{v.pid, s.integer(0) != 0};
    // pid is the primary key, so no second row can come. This step runs the statement to its end,
    // and an error there is reported instead of being taken for success.
    rc = s.step();
    if (rc == SQLITE_DONE) return {st, StoreError::none};
  } else if (rc == SQLITE_DONE) {
    // Finishing without a row means the UPDATE matched no player.
    return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
  }
  logError("visit");
  return StoreResult<PlayerState>::fail(StoreError::failed);
}

// Shared frame of the commands that belong to a player: the visit first, then the body, which runs
// only for a known player. The body gets the state by reference, and what it changes there goes
// into the answer. Since this is more than one statement, callers use inBatch without
// kOneStatement, so that a failing body takes the visit with it.
template <typename Body>
StoreResult<PlayerState> SqliteStore::playerCommand(const Visit& v, Body&& body) {
  auto st = visit(v);
  if (!st.ok()) return st;
  StoreError err = body(*st.value);
  if (err != StoreError::none) return StoreResult<PlayerState>::fail(err);
  return st;
}

// A pid that already exists breaks the primary key and comes back as failed, with no error code of
// its own. Coins and allowance start at their column defaults of 0, and credit_at stays NULL, so
// the allowance counts from created.
StoreResult<PlayerState> SqliteStore::createPlayer(const Visit& v) {
  return inBatch(kOneStatement, [&]() -> StoreResult<PlayerState> {
    Statement s = prepare(
        "INSERT INTO players (pid, created, last_seen, platform, device) VALUES (?1, ?2, ?2, ?3, "
        "?4)");
    s.bind(1, v.pid).bind(2, v.at).bind(3, static_cast<int64_t>(v.platform)).bind(4, v.device);
    if (!s.run()) {
      logError("create player");
      return StoreResult<PlayerState>::fail(StoreError::failed);
    }
    return {PlayerState{v.pid, false}, StoreError::none};
  });
}

// Answers a visit without writing if the stored row already says the same. An empty result means
// only that the write path must decide: the player may be unknown, the row may differ, or the read
// may have failed. Connections are kept in idleReaders_; one is taken out under the mutex, used by
// this call alone and put back, so the pool grows to the number of calls that overlapped.
std::optional<PlayerState> SqliteStore::unchangedVisit(const Visit& v) {
  std::unique_ptr<Reader> reader;
  {
    std::lock_guard lock(readersMutex_);
    if (!idleReaders_.empty()) {
      reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
    }
  }
  if (!reader) {
    // Opened outside the lock, so that a slow open does not hold up calls that find an idle
    // reader.
    sqlite3* db = openConnection(file_, sync_);
    if (!db) return std::nullopt;
    reader = std::make_unique<Reader>();
    reader->db = db;
  }
  static const char* const kSql =
      "SELECT registered, last_seen, platform, device FROM players WHERE pid = ?1";
  // A reference into the reader, so the statement prepared here stays with its connection for
  // later calls. If preparing fails it stays null, and the next call to get this reader tries
  // again.
  sqlite3_stmt*& stmt = reader->visitQuery;
  if (!stmt && sqlite3_prepare_v3(reader->db, kSql, -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                                  nullptr) != SQLITE_OK) {
    stmt = nullptr;
  }
  std::optional<PlayerState> unchanged;
  if (stmt) {
    // The inner scope matters: the destructor resets the statement before the reader returns to
    // the pool. That ends its read transaction; left open, it would show the next call an old
    // snapshot and keep checkpoints from finishing.
    Statement s(stmt);
    s.bind(1, v.pid);
    // The time must match exactly. With last_seen 100, a visit at 100 is a repeat, while one at
    // 101 needs the write even if platform and device are the same.
    if (s.step() == SQLITE_ROW && s.integer(1) == v.at && s.integer(2) == v.platform &&
        s.text(3) == v.device) {
      unchanged = PlayerState{v.pid, s.integer(0) != 0};
    }
  }
  std::lock_guard lock(readersMutex_);
  idleReaders_.push_back(std::move(reader));
  return unchanged;
}

StoreResult<PlayerState> SqliteStore::touch(const Visit& v) {
  // Most pings repeat the last visit within the same second: a read on a connection of its own
  // (no write lock, no queue) shows that there is nothing to write. Anything else, an unknown
  // player or an error included, takes the write below, which reports it.
  if (auto st = unchangedVisit(v)) return {*st, StoreError::none};
  // visit is a single UPDATE, so no savepoint is needed.
  return inBatch(kOneStatement, [&] { return visit(v); });
}

// Accepts a balance only if the raise fits what the player can have earned. Stored credit 20,
// perSecond 2 and 10 seconds elapsed give 40; with a headroom of 50, a raise of up to 90 passes
// and 91 is implausibleBalance. A refusal writes nothing, not even the visit. Reading and updating
// share one job, so the check and the write belong together.
StoreResult<PlayerState> SqliteStore::setCoins(const Visit& v, int64_t balance,
                                               const EarningBound& bound) {
  return inBatch([&]() -> StoreResult<PlayerState> {
    Statement read = prepare(
        "SELECT coins, earn_credit, coalesce(credit_at, created) FROM players WHERE pid = ?1");
    read.bind(1, v.pid);
    int rc = read.step();
    if (rc == SQLITE_DONE) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
    if (rc != SQLITE_ROW) {
      logError("set coins");
      return StoreResult<PlayerState>::fail(StoreError::failed);
    }
    const int64_t recorded = read.integer(0);
    // A visit time earlier than the last credit time counts as 0 seconds, so it cannot reduce the
    // credit.
    const double elapsed = static_cast<double>(std::max<int64_t>(0, v.at - read.integer(2)));
    double credit = read.real(1) + bound.perSecond * elapsed;
    // An equal or lower balance is accepted without a check and gives no credit back; the credit
    // earned over time is still stored.
    if (balance > recorded) {
      const double raise = static_cast<double>(balance - recorded);
      if (raise > credit + bound.headroom) {
        return StoreResult<PlayerState>::fail(StoreError::implausibleBalance);
      }
      // Only the raise is taken off, not the headroom, so the credit may go below zero. In the
      // example above, a raise of 80 leaves 40 - 80 = -40, which passing time must earn back
      // before the full headroom is available again.
      credit -= raise;
    }
    // The visit, the balance and the allowance in one statement: this is the hottest command.
    Statement s = prepare(
        "UPDATE players SET last_seen = ?1, platform = ?2, device = ?3, coins = ?5, "
        "earn_credit = ?6, credit_at = ?1 WHERE pid = ?4 RETURNING registered");
    s.bind(1, v.at).bind(2, static_cast<int64_t>(v.platform)).bind(3, v.device).bind(4, v.pid);
    s.bind(5, balance).bind(6, credit);
    rc = s.step();
    if (rc == SQLITE_ROW) {
      PlayerState st{v.pid, s.integer(0) != 0};
      if (s.step() == SQLITE_DONE) return {st, StoreError::none};
    }
    logError("set coins");
    return StoreResult<PlayerState>::fail(StoreError::failed);
  });
}

// The increment happens in SQL, with no value read first. There is no check for repeats: a call
// sent twice counts two videos.
StoreResult<PlayerState> SqliteStore::addVideo(const Visit& v) {
  return inBatch([&]() -> StoreResult<PlayerState> {
    return playerCommand(v, [&](PlayerState&) -> StoreError {
      Statement s = prepare("UPDATE players SET videos = videos + 1 WHERE pid = ?1");
      s.bind(1, v.pid);
      return s.run() ? StoreError::none : StoreError::failed;
    });
  });
}

// Buying a world again succeeds and keeps the first bought_at, because the conflict does nothing
// and the statement still ends in SQLITE_DONE. The visit is updated all the same.
StoreResult<PlayerState> SqliteStore::addWorld(const Visit& v, const std::string& world) {
  return inBatch([&]() -> StoreResult<PlayerState> {
    return playerCommand(v, [&](PlayerState&) -> StoreError {
      Statement s = prepare(
          "INSERT INTO worlds (pid, world, bought_at) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (pid, world) DO NOTHING");
      s.bind(1, v.pid).bind(2, world).bind(3, v.at);
      return s.run() ? StoreError::none : StoreError::failed;
    });
  });
}

// Serves both the first registration and later changes, which pass mustBeRegistered. The six
// personal fields are overwritten as given, while registered_at keeps the time of the first
// registration.
StoreResult<PlayerState> SqliteStore::saveRegistration(const Visit& v, const Registration& r,
                                                       bool mustBeRegistered) {
  return inBatch([&]() -> StoreResult<PlayerState> {
    return playerCommand(v, [&](PlayerState& st) -> StoreError {
      // The flag comes from the visit in this same job, so it is the current one.
      if (mustBeRegistered && !st.registered) return StoreError::notRegistered;
      Statement s = prepare(
          "UPDATE players SET first_name = ?2, last_name = ?3, email = ?4, phone = ?5, birth = ?6, "
          "country = ?7, registered = 1, registered_at = coalesce(registered_at, ?8) WHERE pid = "
          "?1");
      s.bind(1, v.pid).bind(2, r.first).bind(3, r.last).bind(4, r.email).bind(5, r.phone);
      s.bind(6, r.birth).bind(7, r.country).bind(8, v.at);
      if (!s.run()) return StoreError::failed;
      // The visit read the flag before this UPDATE; without the line, a first registration would
      // be answered as not registered.
      st.registered = true;
      return StoreError::none;
    });
  });
}

// Reading the record also counts as a visit, so last_seen moves.
StoreResult<PlayerRecord> SqliteStore::player(const Visit& v) {
  return inBatch([&]() -> StoreResult<PlayerRecord> {
    auto st = visit(v);
    if (!st.ok()) return StoreResult<PlayerRecord>::fail(st.error);
    Statement s = prepare(
        "SELECT coins, registered, first_name, last_name, email, phone, birth, country "
        "FROM players WHERE pid = ?1");
    s.bind(1, v.pid);
    // The visit has just found this player, so a missing row here is a failure and not
    // unknownPlayer.
    if (s.step() != SQLITE_ROW) return StoreResult<PlayerRecord>::fail(StoreError::failed);
    PlayerRecord rec{*st.value, s.integer(0), std::nullopt};
    // registration stays empty for an unregistered player, which callers can tell apart from one
    // whose fields are blank.
    if (s.integer(1) != 0) {
      rec.registration =
          Registration{s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7)};
    }
    return {rec, StoreError::none};
  });
}

// Checks first, writes last: registration, repeat, price, balance and judgement come before the
// three writes to entries, entry_log and players. They form one job, so a failure in a later write
// must not leave entries without their payment.
StoreResult<PlayerState> SqliteStore::addEntries(const Visit& v, const EntriesOrder& o) {
  return inBatch([&]() -> StoreResult<PlayerState> {
    return playerCommand(v, [&](PlayerState& st) -> StoreError {
      if (!st.registered) return StoreError::notRegistered;
      // Comes before the price and the balance because the first purchase has already lowered the
      // coins: judged again, a repeat could be refused, as it could if the product had since
      // become inactive. An order without an id skips this and is bought each time.
      if (!o.requestId.empty()) {
        // A repeat of an order already bought: the first answer, nothing changed.
        Statement seen =
            prepare("SELECT 1 FROM entry_log WHERE pid = ?1 AND request_id = ?2 LIMIT 1");
        seen.bind(1, v.pid).bind(2, o.requestId);
        const int rc = seen.step();
        if (rc == SQLITE_ROW) return StoreError::none;
        if (rc != SQLITE_DONE) return StoreError::failed;
      }
      // An inactive product is answered like one that does not exist.
      Statement price =
          prepare("SELECT coins_per_entry FROM products WHERE id = ?1 AND active = 1");
      price.bind(1, o.productId);
      int rc = price.step();
      if (rc == SQLITE_DONE) return StoreError::unknownProduct;
      if (rc != SQLITE_ROW) return StoreError::failed;
      const int64_t each = price.integer(0);
      Statement bal = prepare(
          "SELECT coins, earn_credit, coalesce(credit_at, created) FROM players WHERE pid = ?1");
      bal.bind(1, v.pid);
      if (bal.step() != SQLITE_ROW) return StoreError::failed;
      const double elapsed = static_cast<double>(std::max<int64_t>(0, v.at - bal.integer(2)));
      // Gets the same elapsed time as setCoins works out, since both commands draw on one
      // allowance. Its result supplies the cost for the log and the credit to store.
      const EntriesJudgement j = judgeEntries(o, each, bal.integer(0), bal.real(1), elapsed);
      if (j.error != StoreError::none) return j.error;
      // One row per player and product holds the running sum: 3 entries held and 2 bought make 5.
      // excluded.count is the newly bought number.
      Statement add = prepare(
          "INSERT INTO entries (pid, product_id, count) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (pid, product_id) DO UPDATE SET count = count + excluded.count");
      add.bind(1, v.pid).bind(2, o.productId).bind(3, o.count);
      if (!add.run()) return StoreError::failed;
      // One row per purchase, beside the sum in entries. A missing request id is stored as NULL,
      // which the unique index leaves out, so many orders without an id can stand side by side.
      Statement log = prepare(
          "INSERT INTO entry_log (pid, product_id, count, cost, remaining, at, request_id) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, nullif(?7, ''))");
      log.bind(1, v.pid).bind(2, o.productId).bind(3, o.count).bind(4, j.cost);
      log.bind(5, o.remaining).bind(6, v.at).bind(7, o.requestId);
      if (!log.run()) return StoreError::failed;
      // The balance becomes the remaining amount stated in the order, once the judgement has
      // accepted it. credit_at moves to this visit along with the credit; otherwise the same
      // seconds would be credited again next time.
      Statement setBal =
          prepare("UPDATE players SET coins = ?2, earn_credit = ?3, credit_at = ?4 WHERE pid = ?1");
      setBal.bind(1, v.pid).bind(2, o.remaining).bind(3, j.credit).bind(4, v.at);
      return setBal.run() ? StoreError::none : StoreError::failed;
    });
  });
}

// Looks up the player without recording a visit: last_seen, platform and device stay as they are.
StoreResult<PlayerState> SqliteStore::peek(const std::string& pid) {
  return inBatch(kOneStatement, [&]() -> StoreResult<PlayerState> {
    Statement s = prepare("SELECT registered FROM players WHERE pid = ?1");
    s.bind(1, pid);
    int rc = s.step();
    if (rc == SQLITE_ROW) return {PlayerState{pid, s.integer(0) != 0}, StoreError::none};
    if (rc == SQLITE_DONE) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
    logError("peek");
    return StoreResult<PlayerState>::fail(StoreError::failed);
  });
}

// Lists the active products with this player's entries. The pid condition sits in the join and not
// in WHERE, so a product without entries stays in the list with 0. Of the picture only its
// presence is read, not the bytes.
StoreResult<Storefront> SqliteStore::offers(const Visit& v) {
  using R = StoreResult<Storefront>;
  return inBatch([&]() -> StoreResult<Storefront> {
    auto st = visit(v);
    if (!st.ok()) return R::fail(st.error);
    Statement s = prepare(
        "SELECT p.id, p.name, p.description, p.rules, p.coins_per_entry, p.picture IS NOT NULL, "
        "coalesce(e.count, 0) FROM products p "
        "LEFT JOIN entries e ON e.product_id = p.id AND e.pid = ?1 "
        "WHERE p.active = 1 ORDER BY p.id");
    s.bind(1, v.pid);
    Storefront out{*st.value, {}};
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      Offer o;
      o.product.id = s.integer(0);
      o.product.name = s.text(1);
      o.product.description = s.text(2);
      o.product.rules = s.text(3);
      o.product.coinsPerEntry = s.integer(4);
      o.product.hasPicture = s.integer(5) != 0;
      o.entries = s.integer(6);
      out.offers.push_back(std::move(o));
    }
    // The loop also ends on an error; without this test a list cut short would pass for a complete
    // one. The other list queries check for the same reason.
    if (rc != SQLITE_DONE) {
      logError("offers");
      return R::fail(StoreError::failed);
    }
    return {std::move(out), StoreError::none};
  });
}

// A key missing from settings leaves the value that Defaults starts with, so an empty table is no
// error.
StoreResult<Defaults> SqliteStore::readDefaults() {
  return inBatch(kOneStatement, [&]() -> StoreResult<Defaults> {
    Statement s = prepare(
        "SELECT key, value FROM settings WHERE key IN "
        "('perView', 'playMin', 'playMax', 'maxViews', 'multiplier')");
    Defaults d;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      d.set(s.text(0), s.real(1));
    }
    if (rc != SQLITE_DONE) {
      logError("defaults");
      return StoreResult<Defaults>::fail(StoreError::failed);
    }
    return {d, StoreError::none};
  });
}

StoreResult<bool> SqliteStore::setDefaults(const Defaults& d) {
  defaults_.invalidate();
  return inBatch([&]() -> StoreResult<bool> {
    // These names must match the keys that readDefaults asks for; a value saved under another name
    // would not be read back. The five rows are written in one job, so a failure does not leave a
    // mix of old and new.
    const std::pair<const char*, double> values[] = {{"perView", d.perView},
                                                     {"playMin", d.playMin},
                                                     {"playMax", d.playMax},
                                                     {"maxViews", d.maxViews},
                                                     {"multiplier", d.multiplier}};
    for (const auto& [key, value] : values) {
      // Goes out of scope on each round and is thereby reset, which SQLite requires before
      // parameters are bound again.
      Statement s = prepare(
          "INSERT INTO settings (key, value) VALUES (?1, ?2) "
          "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
      s.bind(1, std::string(key)).bind(2, value);
      if (!s.run()) return StoreResult<bool>::fail(StoreError::failed);
    }
    return {true, StoreError::none};
  });
}

// No row means that no text has been set yet, which is a success with an empty string.
StoreResult<std::string> SqliteStore::prizeText() {
  return inBatch(kOneStatement, [&]() -> StoreResult<std::string> {
    Statement s = prepare("SELECT value FROM settings WHERE key = 'prizeText'");
    int rc = s.step();
    if (rc == SQLITE_ROW) return {s.text(0), StoreError::none};
    if (rc == SQLITE_DONE) return {std::string(), StoreError::none};
    logError("prize text");
    return StoreResult<std::string>::fail(StoreError::failed);
  });
}

// Shares the settings table with the numeric defaults. Its value column has no declared type, so
// text and numbers are both stored as they are bound.
StoreResult<bool> SqliteStore::setPrizeText(const std::string& text) {
  return inBatch(kOneStatement, [&]() -> StoreResult<bool> {
    Statement s = prepare(
        "INSERT INTO settings (key, value) VALUES ('prizeText', ?1) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    s.bind(1, text);
    if (!s.run()) {
      logError("set prize text");
      return StoreResult<bool>::fail(StoreError::failed);
    }
    return {true, StoreError::none};
  });
}

// A product without a picture and a product that does not exist both give unknownProduct. The
// bytes come through text(), which reads by length, so zero bytes in a picture survive.
StoreResult<Picture> SqliteStore::productPicture(int64_t productId) {
  return inBatch(kOneStatement, [&]() -> StoreResult<Picture> {
    Statement s =
        prepare("SELECT picture_mime, picture FROM products WHERE id = ?1 AND picture IS NOT NULL");
    s.bind(1, productId);
    int rc = s.step();
    if (rc == SQLITE_ROW) return {Picture{s.text(0), s.text(1)}, StoreError::none};
    if (rc == SQLITE_DONE) return StoreResult<Picture>::fail(StoreError::unknownProduct);
    logError("product picture");
    return StoreResult<Picture>::fail(StoreError::failed);
  });
}

// Stores the photo, then trims by age and by total size, and returns how many were removed. The
// new photo is excluded from both deletions, so it stays even when it alone exceeds the size
// limit. Insert and trimming are one job: if a deletion fails, the call fails as a whole.
StoreResult<int64_t> SqliteStore::addPhoto(const std::string& id, const Picture& photo, int64_t at,
                                           const PhotoRetention& keep) {
  using R = StoreResult<int64_t>;
  return inBatch([&]() -> R {
    Statement s = prepare(
        "INSERT INTO photos (id, mime, data, at, size, seq) VALUES (?1, ?2, ?3, ?4, ?5, "
        "(SELECT coalesce(max(seq), 0) + 1 FROM photos WHERE at = ?4))");
    s.bind(1, id).bind(2, photo.mime).bindBlob(3, photo.bytes).bind(4, at);
    s.bind(5, static_cast<int64_t>(photo.bytes.size()));
    if (!s.run()) {
      logError("add photo");
      return R::fail(StoreError::failed);
    }
    int64_t removed = 0;
    // A limit of 0 or less switches the rule off. With at 1000 and a maximum age of 100, photos
    // from before 900 go and one from exactly 900 stays.
    if (keep.maxAgeSeconds > 0) {
      Statement old = prepare("DELETE FROM photos WHERE at < ?1 AND id <> ?2");
      old.bind(1, at - keep.maxAgeSeconds).bind(2, id);
      if (!old.run()) return R::fail(StoreError::failed);
      // Holds the count of the latest finished change on the connection, so it must be read before
      // another write.
      removed += sqlite3_changes(db_);
    }
    if (keep.maxTotalBytes > 0) {
      // Measured after the age rule, so photos already removed do not count, while the new one
      // does. total() gives 0.0 where sum() would give NULL.
      Statement total = prepare("SELECT total(size) FROM photos");
      if (total.step() != SQLITE_ROW) return R::fail(StoreError::failed);
      double excess = total.real(0) - static_cast<double>(keep.maxTotalBytes);
      if (excess > 0) {
        // The oldest first, by the index; each one's size says when enough have gone.
        Statement oldest = prepare(
            "SELECT id, size FROM photos INDEXED BY photos_by_age WHERE id <> ?1 ORDER BY at, seq");
        // The query names photos_by_age, so preparing it fails if a migration drops that index
        // without making it anew.
        oldest.bind(1, id);
        // Ids are collected first and deleted afterwards, because SQLite leaves it undefined
        // whether a running query sees rows deleted under it.
        std::vector<std::string> doomed;
        // With 120 bytes stored and a limit of 100, the excess is 20. Oldest photos of 15 and 10
        // bring it to 5 and then -5, so two go and the third is not read.
        while (excess > 0 && oldest.step() == SQLITE_ROW) {
          doomed.push_back(oldest.text(0));
          excess -= static_cast<double>(oldest.integer(1));
        }
        for (const auto& victim : doomed) {
          Statement del = prepare("DELETE FROM photos WHERE id = ?1");
          del.bind(1, victim);
          if (!del.run()) return R::fail(StoreError::failed);
          ++removed;
        }
      }
    }
    return {removed, StoreError::none};
  });
}

// A missing photo is reported with the same code as a missing product picture.
StoreResult<Picture> SqliteStore::photo(const std::string& id) {
  return inBatch(kOneStatement, [&]() -> StoreResult<Picture> {
    Statement s = prepare("SELECT mime, data FROM photos WHERE id = ?1");
    s.bind(1, id);
    int rc = s.step();
    if (rc == SQLITE_ROW) return {Picture{s.text(0), s.text(1)}, StoreError::none};
    if (rc == SQLITE_DONE) return StoreResult<Picture>::fail(StoreError::unknownProduct);
    logError("photo");
    return StoreResult<Picture>::fail(StoreError::failed);
  });
}

// Fields left out get a value here: empty texts, a price of 0, and active. Type and bytes of the
// picture are either both stored or both NULL, which the picture IS NOT NULL tests rely on.
StoreResult<int64_t> SqliteStore::addProduct(const ProductInput& p) {
  return inBatch(kOneStatement, [&]() -> StoreResult<int64_t> {
    Statement s = prepare(
        "INSERT INTO products (name, description, rules, coins_per_entry, active, picture_mime, "
        "picture) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, p.name.value_or(""))
        .bind(2, p.description.value_or(""))
        .bind(3, p.rules.value_or(""));
    s.bind(4, p.coinsPerEntry.value_or(0)).bind(5, static_cast<int64_t>(p.active.value_or(true)));
    if (p.picture) {
      s.bind(6, p.picture->mime).bindBlob(7, p.picture->bytes);
    } else {
      s.bindNull(6).bindNull(7);
    }
    if (!s.run()) {
      logError("add product");
      return StoreResult<int64_t>::fail(StoreError::failed);
    }
    // id is an INTEGER PRIMARY KEY and so is the rowid. It is read inside the job, before another
    // insert on this connection can replace it.
    return {sqlite3_last_insert_rowid(db_), StoreError::none};
  });
}

// Since NULL means keep, this call can replace a picture but not remove one. A text given as empty
// is not NULL and does overwrite the old one.
StoreResult<bool> SqliteStore::changeProduct(int64_t id, const ProductInput& p) {
  return inBatch(kOneStatement, [&]() -> StoreResult<bool> {
    // Absent fields keep their value (NULL parameters fall back to the column).
    Statement s = prepare(
        "UPDATE products SET name = coalesce(?2, name), description = coalesce(?3, description), "
        "rules = coalesce(?4, rules), coins_per_entry = coalesce(?5, coins_per_entry), "
        "active = coalesce(?6, active), picture_mime = coalesce(?7, picture_mime), "
        "picture = coalesce(?8, picture) WHERE id = ?1");
    s.bind(1, id);
    auto text = [&](int i, const std::optional<std::string>& v) {
      if (v)
        s.bind(i, *v);
      else
        s.bindNull(i);
    };
    text(2, p.name);
    text(3, p.description);
    text(4, p.rules);
    if (p.coinsPerEntry)
      s.bind(5, *p.coinsPerEntry);
    else
      s.bindNull(5);
    if (p.active)
      s.bind(6, static_cast<int64_t>(*p.active));
    else
      s.bindNull(6);
    if (p.picture) {
      s.bind(7, p.picture->mime).bindBlob(8, p.picture->bytes);
    } else {
      s.bindNull(7).bindNull(8);
    }
    if (!s.run()) {
      logError("change product");
      return StoreResult<bool>::fail(StoreError::failed);
    }
    // SQLite counts the rows matched, even if their values stay the same, so 0 means that no
    // product has this id.
    if (sqlite3_changes(db_) == 0) return StoreResult<bool>::fail(StoreError::unknownProduct);
    return {true, StoreError::none};
  });
}

// Unlike offers, this includes inactive products, and the entries are summed over all players,
// with 0 where there are none.
StoreResult<std::vector<Product>> SqliteStore::products() {
  using R = StoreResult<std::vector<Product>>;
  return inBatch(kOneStatement, [&]() -> StoreResult<std::vector<Product>> {
    Statement s = prepare(
        "SELECT p.id, p.name, p.description, p.rules, p.coins_per_entry, p.active, "
        "p.picture IS NOT NULL, (SELECT coalesce(sum(count), 0) FROM entries e "
        "WHERE e.product_id = p.id) FROM products p ORDER BY p.id");
    std::vector<Product> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      // Filled by position: the order of the columns in the SELECT must follow the order of the
      // fields in Product.
      out.push_back(Product{s.integer(0), s.text(1), s.text(2), s.text(3), s.integer(4),
                            s.integer(5) != 0, s.integer(6) != 0, s.integer(7)});
    }
    if (rc != SQLITE_DONE) {
      logError("products");
      return R::fail(StoreError::failed);
    }
    return {std::move(out), StoreError::none};
  });
}

// Builds the list from two queries, players and then worlds, joined in memory. One query joining
// both would repeat a player's row for each world. Running them in one job keeps the two reads
// together.
StoreResult<std::vector<PlayerSummary>> SqliteStore::players() {
  using R = StoreResult<std::vector<PlayerSummary>>;
  return inBatch([&]() -> StoreResult<std::vector<PlayerSummary>> {
    Statement s = prepare(
        "SELECT pid, platform, device, coins, videos, created, last_seen, registered, first_name, "
        "last_name, email, phone, birth, country FROM players ORDER BY created, pid");
    std::vector<PlayerSummary> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      PlayerSummary p;
      p.pid = s.text(0);
      p.platform = static_cast<int>(s.integer(1));
      p.device = s.text(2);
      p.coins = s.integer(3);
      p.videos = s.integer(4);
      p.created = s.integer(5);
      p.lastSeen = s.integer(6);
      if (s.integer(7) != 0) {
        p.registration =
            Registration{s.text(8), s.text(9), s.text(10), s.text(11), s.text(12), s.text(13)};
      }
      out.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) {
      logError("players");
      return R::fail(StoreError::failed);
    }
    // Maps a pid to its position in out, which no longer grows from here on. This spares a search
    // through the list for each world.
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < out.size(); ++i) index[out[i].pid] = i;
    // Sorted by world within a player, so each worlds list comes out in a stable order.
    Statement w = prepare("SELECT pid, world FROM worlds ORDER BY pid, world");
    while ((rc = w.step()) == SQLITE_ROW) {
      auto it = index.find(w.text(0));
      if (it != index.end()) out[it->second].worlds.push_back(w.text(1));
    }
    if (rc != SQLITE_DONE) {
      logError("worlds");
      return R::fail(StoreError::failed);
    }
    return {std::move(out), StoreError::none};
  });
}

// The first query separates an unknown product from one that nobody holds entries for, which gives
// an empty list. An inactive product still counts as existing.
StoreResult<std::vector<EntryHolding>> SqliteStore::holdings(int64_t productId) {
  using R = StoreResult<std::vector<EntryHolding>>;
  return inBatch([&]() -> StoreResult<std::vector<EntryHolding>> {
    Statement exists = prepare("SELECT 1 FROM products WHERE id = ?1");
    exists.bind(1, productId);
    int rc = exists.step();
    if (rc == SQLITE_DONE) return R::fail(StoreError::unknownProduct);
    if (rc != SQLITE_ROW) return R::fail(StoreError::failed);
    // Rows with a count of 0 are left out, and the order by pid makes the list the same each time
    // for the same data.
    Statement s =
        prepare("SELECT pid, count FROM entries WHERE product_id = ?1 AND count > 0 ORDER BY pid");
    s.bind(1, productId);
    std::vector<EntryHolding> out;
    while ((rc = s.step()) == SQLITE_ROW) out.push_back({s.text(0), s.integer(1)});
    if (rc != SQLITE_DONE) {
      logError("holdings");
      return R::fail(StoreError::failed);
    }
    return {std::move(out), StoreError::none};
  });
}

// Stores the outcome it is given, without comparing it with the entries table, and returns the id
// that SQLite assigned.
StoreResult<int64_t> SqliteStore::recordDraw(const DrawRecord& d) {
  return inBatch(kOneStatement, [&]() -> StoreResult<int64_t> {
    Statement s = prepare(
        "INSERT INTO draws (product_id, winner, winner_entries, total_entries, at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    s.bind(1, d.productId).bind(2, d.winner).bind(3, d.winnerEntries).bind(4, d.totalEntries);
    s.bind(5, d.at);
    if (!s.run()) {
      logError("record draw");
      return StoreResult<int64_t>::fail(StoreError::failed);
    }
    return {sqlite3_last_insert_rowid(db_), StoreError::none};
  });
}

StoreResult<std::vector<DrawRecord>> SqliteStore::draws() {
  using R = StoreResult<std::vector<DrawRecord>>;
  return inBatch(kOneStatement, [&]() -> StoreResult<std::vector<DrawRecord>> {
    Statement s = prepare(
        "SELECT id, product_id, winner, winner_entries, total_entries, at FROM draws ORDER BY id");
    std::vector<DrawRecord> out;
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
      // Filled by position, so the SELECT's column order must match the fields of DrawRecord.
      out.push_back(
          {s.integer(0), s.integer(1), s.text(2), s.integer(3), s.integer(4), s.integer(5)});
    }
    if (rc != SQLITE_DONE) {
      logError("draws");
      return R::fail(StoreError::failed);
    }
    return {std::move(out), StoreError::none};
  });
}

// Adds up the size column instead of the pictures themselves; step 3 filled it in for photos
// stored before it existed. total() returns one row even for an empty table, so no row at all is
// an error. Its result is a floating-point number, exact up to 2^53 bytes.
StoreResult<int64_t> SqliteStore::photoBytes() {
  return inBatch(kOneStatement, [&]() -> StoreResult<int64_t> {
    Statement s = prepare("SELECT total(size) FROM photos");
    if (s.step() != SQLITE_ROW) {
      logError("photo bytes");
      return StoreResult<int64_t>::fail(StoreError::failed);
    }
    return {static_cast<int64_t>(s.real(0)), StoreError::none};
  });
}

}  // namespace services
