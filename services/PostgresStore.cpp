// PostgresStore: the domain SQL, one call a transaction or one autocommit statement.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "services/PostgresConnection.h"

namespace services {

namespace {

// The visit every player command records, returning the registered flag.
constexpr const char* kVisit =
    "UPDATE players SET last_seen = $1, platform = $2, device = $3 WHERE pid = $4 "
    "RETURNING registered";

// One UPDATE both records the visit and tests that the player exists: no row back means the pid is
// unknown and nothing was written. Inside a transaction it also locks the player's row until the
// end, so the later statements of the call work on a row that no other transaction can change.
StoreResult<PlayerState> visit(PgConnection& c, const Visit& v) {
  pg::Result r = c.run(kVisit, {v.at, v.platform, v.device, v.pid});
  // A failed statement has to be told apart from zero rows, or an outage would look like an
  // unknown player.
  if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
  if (r.rows() == 0) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
  return {PlayerState{v.pid, r.boolean(0, 0)}, StoreError::none};
}

// A visit, then `body` with the player's state; body's error refuses the whole call.
template <typename Body>
StoreResult<PlayerState> playerCommand(PgConnection& c, const Visit& v, Body&& body) {
  auto st = visit(c, v);
  if (!st.ok()) return st;
  // The body gets the state held in st itself, not a copy, so a change it makes, such as
  // saveRegistration setting registered, is in the result returned below.
  StoreError err = body(*st.value);
  // Failing here undoes the visit too: the transaction rolls back on a refusal, so last_seen,
  // platform and device keep their former values.
  if (err != StoreError::none) return StoreResult<PlayerState>::fail(err);
  return st;
}

// Reads six neighbouring columns from `col` on, in the order first_name, last_name, email, phone,
// birth, country. player passes 2 and players passes 8, so a change to either SELECT list before
// these columns must change that number as well.
Registration registrationAt(const pg::Result& r, int row, int col) {
  return Registration{r.text(row, col),     r.text(row, col + 1), r.text(row, col + 2),
                      r.text(row, col + 3), r.text(row, col + 4), r.text(row, col + 5)};
}

}  // namespace

// $2 fills both created and last_seen, so a new player starts with the two equal. The INSERT has
// no conflict clause: a row the database rejects comes back as failed.
StoreResult<PlayerState> PostgresStore::createPlayer(const Visit& v) {
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    pg::Result r = c.run(
        "INSERT INTO players (pid, created, last_seen, platform, device) VALUES ($1, $2, $2, $3, "
        "$4)",
        {v.pid, v.at, v.platform, v.device});
    if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
    return {PlayerState{v.pid, false}, StoreError::none};
  });
}

// One autocommit statement is enough, because visit writes the row and reads the flag together.
StoreResult<PlayerState> PostgresStore::touch(const Visit& v) {
  return single<PlayerState>([&](PgConnection& c) { return visit(c, v); });
}

// Folds the visit into the same UPDATE as the counter, so that one autocommit statement does both.
// The database computes videos + 1 from the current row, so two calls at once take 4 to 6, not to
// 5.
StoreResult<PlayerState> PostgresStore::addVideo(const Visit& v) {
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    pg::Result r = c.run(
        "UPDATE players SET last_seen = $1, platform = $2, device = $3, videos = videos + 1 "
        "WHERE pid = $4 RETURNING registered",
        {v.at, v.platform, v.device, v.pid});
    if (!r.ok()) return StoreResult<PlayerState>::fail(StoreError::failed);
    if (r.rows() == 0) return StoreResult<PlayerState>::fail(StoreError::unknownPlayer);
    return {PlayerState{v.pid, r.boolean(0, 0)}, StoreError::none};
  });
}

// Buying the same world again succeeds: the conflict clause leaves the first row and its bought_at
// alone, and the visit is still recorded.
StoreResult<PlayerState> PostgresStore::addWorld(const Visit& v, const std::string& world) {
  return transaction<PlayerState>([&](PgConnection& c) {
    return playerCommand(c, v, [&](PlayerState&) {
      pg::Result r = c.run(
          "INSERT INTO worlds (pid, world, bought_at) VALUES ($1, $2, $3) "
          "ON CONFLICT (pid, world) DO NOTHING",
          {v.pid, world, v.at});
      return r.ok() ? StoreError::none : StoreError::failed;
    });
  });
}

// Serves the first registration and later edits. With mustBeRegistered an unregistered player is
// refused; without it the call registers the player. registered_at keeps its first value:
// registering at 100 and saving again at 200 leaves 100.
StoreResult<PlayerState> PostgresStore::saveRegistration(const Visit& v, const Registration& reg,
                                                         bool mustBeRegistered) {
  return transaction<PlayerState>([&](PgConnection& c) {
    return playerCommand(c, v, [&](PlayerState& st) {
      if (mustBeRegistered && !st.registered) return StoreError::notRegistered;
      pg::Result r = c.run(
          "UPDATE players SET first_name = $2, last_name = $3, email = $4, phone = $5, "
          "birth = $6, country = $7, registered = true, "
          "registered_at = coalesce(registered_at, $8) WHERE pid = $1",
          {v.pid, reg.first, reg.last, reg.email, reg.phone, reg.birth, reg.country, v.at});
      if (!r.ok()) return StoreError::failed;
      // visit read the flag before this UPDATE, so without this line a newly registered player
      // would be answered as unregistered.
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
    pg::Result r = c.run(
        "SELECT coins, registered, first_name, last_name, email, phone, birth, country "
        "FROM players WHERE pid = $1",
        {v.pid});
    // visit has just found and locked this row, so anything but one row is a failure here, not an
    // unknown player.
    if (!r.ok() || r.rows() != 1) return R::fail(StoreError::failed);
    PlayerRecord rec{*st.value, r.integer(0, 0), std::nullopt};
    // The flag decides, not the columns: an unregistered player gets no registration whatever the
    // name columns hold.
    if (r.boolean(0, 1)) rec.registration = registrationAt(r, 0, 2);
    return {rec, StoreError::none};
  });
}

// Checks first, then writes: registration, row lock, repeated order, price and judgement, and only
// then the holding, the log and the balance. An error on the way leaves none of the three writes
// in place, since a refusal rolls back and a failed statement aborts the PostgreSQL transaction.
StoreResult<PlayerState> PostgresStore::addEntries(const Visit& v, const EntriesOrder& o) {
  return transaction<PlayerState>([&](PgConnection& c) {
    return playerCommand(c, v, [&](PlayerState& st) {
      if (!st.registered) return StoreError::notRegistered;
      // The row lock keeps two servers from spending the same balance at once, and from buying
      // one order twice.
      pg::Result bal = c.run(
          "SELECT coins, earn_credit, coalesce(credit_at, created) FROM players WHERE pid = $1 "
          "FOR UPDATE",
          {v.pid});
      if (!bal.ok() || bal.rows() != 1) return StoreError::failed;
      // This test must follow the lock: the first copy of an order has then finished before a
      // second gets this far. Tested earlier, both copies could find no log row and both buy. An
      // empty requestId identifies nothing, so it skips the test.
      if (!o.requestId.empty()) {
        pg::Result seen =
            c.run("SELECT 1 FROM entry_log WHERE pid = $1 AND request_id = $2 LIMIT 1",
                  {v.pid, o.requestId});
        if (!seen.ok()) return StoreError::failed;
        // A repeat is answered as a success without charging again, so a client that lost the
        // first answer can resend the order. The visit is still recorded.
        if (seen.rows() > 0) return StoreError::none;
      }
      pg::Result price =
          c.run("SELECT coins_per_entry FROM products WHERE id = $1 AND active", {o.productId});
      if (!price.ok()) return StoreError::failed;
      // An inactive product is filtered out by the query and so looks the same as a missing one.
      if (price.rows() == 0) return StoreError::unknownProduct;
      const int64_t each = price.integer(0, 0);
      // The time counts from credit_at, or from created for a player without one. An order at 1000
      // with credit_at 940 gives 60; an order at 900 gives 0 instead of a negative span.
      const double elapsed = static_cast<double>(std::max<int64_t>(0, v.at - bal.integer(0, 2)));
      // The judgement uses the balance and credit read under the lock. It yields the error, the
      // cost for the log and the credit to store; nothing about the order is written before it
      // accepts.
      const EntriesJudgement j = judgeEntries(o, each, bal.integer(0, 0), bal.real(0, 1), elapsed);
      if (j.error != StoreError::none) return j.error;
      // Adds to an existing holding: 3 held and 2 ordered leave one row with 5.
      if (!c.run("INSERT INTO entries (pid, product_id, count) VALUES ($1, $2, $3) "
                 "ON CONFLICT (pid, product_id) DO UPDATE SET count = entries.count + "
                 "excluded.count",
                 {v.pid, o.productId, o.count})
               .ok()) {
        return StoreError::failed;
      }
      // nullif stores an empty requestId as NULL, so orders without an id never match the lookup
      // above.
      if (!c.run("INSERT INTO entry_log (pid, product_id, count, cost, remaining, at, request_id) "
                 "VALUES ($1, $2, $3, $4, $5, $6, nullif($7, ''))",
                 {v.pid, o.productId, o.count, j.cost, o.remaining, v.at, o.requestId})
               .ok()) {
        return StoreError::failed;
      }
      // credit_at moves together with earn_credit, because the credit is only meaningful with the
      // time it was computed for; the next order measures its elapsed time from here.
      return c.run("UPDATE players SET coins = $2, earn_credit = $3, credit_at = $4 WHERE pid = $1",
                   {v.pid, o.remaining, j.credit, v.at})
                     .ok()
                 ? StoreError::none
                 : StoreError::failed;
    });
  });
}

// Only reads, so last_seen, platform and device stay as they were, unlike with touch.
StoreResult<PlayerState> PostgresStore::peek(const std::string& pid) {
  return single<PlayerState>([&](PgConnection& c) -> StoreResult<PlayerState> {
    pg::Result r = c.run("SELECT registered FROM players WHERE pid = $1", {pid});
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
    // The pid belongs in the join condition. In the WHERE clause it would drop the products this
    // player has no entries for, which must be listed with a count of 0.
    pg::Result r = c.run(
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

// Callers read the defaults through the cache; readDefaults is what the cache runs to load them
// from the database.
StoreResult<Defaults> PostgresStore::defaults() {
  return defaults_.get([&] { return readDefaults(); });
}

StoreResult<Defaults> PostgresStore::readDefaults() {
  return single<Defaults>([&](PgConnection& c) -> StoreResult<Defaults> {
    // The settings table also holds prizeText, which is not a number, so the numeric keys are
    // named one by one.
    pg::Result r = c.run(
        "SELECT key, value FROM settings WHERE key IN "
        "('perView', 'playMin', 'playMax', 'maxViews', 'multiplier')");
    if (!r.ok()) return StoreResult<Defaults>::fail(StoreError::failed);
    // A key without a row keeps the value that Defaults starts with, so an empty table is a
    // success.
    Defaults d;
    for (int i = 0; i < r.rows(); ++i) {
      d.set(r.text(i, 0), r.real(i, 1));
    }
    return {d, StoreError::none};
  });
}

StoreResult<bool> PostgresStore::setDefaults(const Defaults& d) {
  defaults_.invalidate();
  // The values are written in one transaction, so the single SELECT in readDefaults sees them all
  // old or all new, not a new playMin beside an old playMax.
  return transaction<bool>([&](PgConnection& c) -> StoreResult<bool> {
    // These names must match the keys that readDefaults selects; one missing there would be stored
    // but not read back.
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
    pg::Result r = c.run("SELECT value FROM settings WHERE key = 'prizeText'");
    if (!r.ok()) return StoreResult<std::string>::fail(StoreError::failed);
    // A text that was never set is an empty string and a success; only a failed query is an error.
    return {r.rows() ? r.text(0, 0) : std::string(), StoreError::none};
  });
}

StoreResult<bool> PostgresStore::setPrizeText(const std::string& text) {
  return single<bool>([&](PgConnection& c) -> StoreResult<bool> {
    pg::Result r = c.run(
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
    pg::Result r = c.run(
        "SELECT picture_mime, picture FROM products WHERE id = $1::bigint AND picture IS NOT NULL",
        {productId}, true);
    if (!r.ok()) return StoreResult<Picture>::fail(StoreError::failed);
    // A missing product and one without a picture give the same answer. The query ignores
    // `active`, so the picture of an inactive product can still be fetched.
    if (r.rows() == 0) return StoreResult<Picture>::fail(StoreError::unknownProduct);
    return {Picture{r.text(0, 0), r.text(0, 1)}, StoreError::none};
  });
}

// Stores the photo and prunes older ones in the same transaction, first by age, then by total
// size. The result is the number of photos removed by both rules, 0 when both are off.
StoreResult<int64_t> PostgresStore::addPhoto(const std::string& id, const Picture& photo,
                                             int64_t at, const PhotoRetention& keep) {
  using R = StoreResult<int64_t>;
  return transaction<int64_t>([&](PgConnection& c) -> R {
    if (!c.run("INSERT INTO photos (id, mime, data, at, size) VALUES ($1, $2, $3, $4, $5)",
               {id, photo.mime, pg::Param::bytes(photo.bytes), at,
                static_cast<int64_t>(photo.bytes.size())})
             .ok()) {
      return R::fail(StoreError::failed);
    }
    int64_t removed = 0;
    // A limit of 0 or less turns the rule off. With `at` 1000 and maxAgeSeconds 100, photos from
    // before 900 go and one from exactly 900 stays. Pruning by age first means the cap adds up
    // only what is left.
    if (keep.maxAgeSeconds > 0) {
      pg::Result old =
          c.run("DELETE FROM photos WHERE at < $1 AND id <> $2", {at - keep.maxAgeSeconds, id});
      if (!old.ok()) return R::fail(StoreError::failed);
      removed += old.changed();
    }
    // The new photo sorts first, so its size counts against the cap even when its time is not the
    // latest. With a cap of 100, a new photo of 40 and older ones of 50 and 30, the totals are 40,
    // 90 and 120: the 30 goes, and so does everything older than it.
    if (keep.maxTotalBytes > 0) {
      // The oldest beyond the cap, by a running total newest first; never the new photo.
      pg::Result cut = c.run(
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
    pg::Result r = c.run("SELECT mime, data FROM photos WHERE id = $1", {id}, true);
    if (!r.ok()) return StoreResult<Picture>::fail(StoreError::failed);
    // Photos share the products' error code; a caller must read it here as no such photo.
    if (r.rows() == 0) return StoreResult<Picture>::fail(StoreError::unknownProduct);
    return {Picture{r.text(0, 0), r.text(0, 1)}, StoreError::none};
  });
}

StoreResult<int64_t> PostgresStore::addProduct(const ProductInput& p) {
  return single<int64_t>([&](PgConnection& c) -> StoreResult<int64_t> {
    // Type and bytes are set together or both stay NULL. The IS NOT NULL tests in offers, products
    // and productPicture depend on an absent picture being NULL, not empty.
    std::optional<std::string> mime, bytes;
    if (p.picture) mime = p.picture->mime, bytes = p.picture->bytes;
    // Absent fields get a starting value: empty texts, a price of 0, and active, so the product
    // shows in offers at once unless the caller says otherwise.
    pg::Result r = c.run(
        "INSERT INTO products (name, description, rules, coins_per_entry, active, picture_mime, "
        "picture) VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
        {p.name.value_or(""), p.description.value_or(""), p.rules.value_or(""),
         p.coinsPerEntry.value_or(0), p.active.value_or(true), mime,
         bytes ? pg::Param::bytes(*bytes) : pg::Param(std::nullopt)});
    if (!r.ok() || r.rows() != 1) return StoreResult<int64_t>::fail(StoreError::failed);
    return {r.integer(0, 0), StoreError::none};
  });
}

StoreResult<bool> PostgresStore::changeProduct(int64_t id, const ProductInput& p) {
  return single<bool>([&](PgConnection& c) -> StoreResult<bool> {
    std::optional<std::string> mime, bytes;
    // Both come from the same picture, so new bytes never keep the old type. As NULL means keep,
    // this call can replace a picture but not remove it.
    if (p.picture) mime = p.picture->mime, bytes = p.picture->bytes;
    // Absent fields keep their value (NULL parameters fall back to the column).
    pg::Result r = c.run(
        "UPDATE products SET name = coalesce($2, name), description = coalesce($3, description), "
        "rules = coalesce($4, rules), coins_per_entry = coalesce($5, coins_per_entry), "
        "active = coalesce($6, active), picture_mime = coalesce($7, picture_mime), "
        "picture = coalesce($8, picture) WHERE id = $1",
        {id, p.name, p.description, p.rules, p.coinsPerEntry, p.active, mime,
         bytes ? pg::Param::bytes(*bytes) : pg::Param(std::nullopt)});
    if (!r.ok()) return StoreResult<bool>::fail(StoreError::failed);
    // PostgreSQL counts the rows matched, not those whose values differ, so a change that alters
    // nothing still counts 1, and 0 means that the id does not exist.
    if (r.changed() == 0) return StoreResult<bool>::fail(StoreError::unknownProduct);
    return {true, StoreError::none};
  });
}

// Unlike offers, this lists inactive products too, and the last column is the total of all
// players' entries. The subquery keeps products that nobody has entries for, with a total of 0.
StoreResult<std::vector<Product>> PostgresStore::products() {
  using R = StoreResult<std::vector<Product>>;
  return single<std::vector<Product>>([&](PgConnection& c) -> R {
    pg::Result r = c.run(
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
    pg::Result r = c.run(
        "SELECT pid, platform, device, coins, videos, created, last_seen, registered, first_name, "
        "last_name, email, phone, birth, country FROM players ORDER BY created, pid COLLATE \"C\"");
    if (!r.ok()) return R::fail(StoreError::failed);
    std::vector<PlayerSummary> out;
    // Finds a player's place in `out` when the worlds arrive from the second query. Positions stay
    // valid while the vector grows; pointers into it would not.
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
      // Must come before the push_back: out.size() is the position this row is about to take, and
      // the move leaves p.pid unspecified.
      index[p.pid] = out.size();
      out.push_back(std::move(p));
    }
    pg::Result w =
        c.run("SELECT pid, world FROM worlds ORDER BY pid COLLATE \"C\", world COLLATE \"C\"");
    if (!w.ok()) return R::fail(StoreError::failed);
    for (int i = 0; i < w.rows(); ++i) {
      auto it = index.find(w.text(i, 0));
      // A world whose pid is not in the first result is skipped. The rows come sorted by world
      // within a pid, so each player's list is sorted too.
      if (it != index.end()) out[it->second].worlds.push_back(w.text(i, 1));
    }
    return {std::move(out), StoreError::none};
  });
}

StoreResult<std::vector<EntryHolding>> PostgresStore::holdings(int64_t productId) {
  using R = StoreResult<std::vector<EntryHolding>>;
  return transaction<std::vector<EntryHolding>>([&](PgConnection& c) -> R {
    pg::Result exists = c.run("SELECT 1 FROM products WHERE id = $1", {productId});
    if (!exists.ok()) return R::fail(StoreError::failed);
    // The separate lookup tells an unknown product from one without entries, which succeeds with
    // an empty list.
    if (exists.rows() == 0) return R::fail(StoreError::unknownProduct);
    // The same stable order as the embedded store, so a drawing's seed picks the same winner.
    pg::Result r = c.run(
        "SELECT pid, count FROM entries WHERE product_id = $1 AND count > 0 "
        "ORDER BY pid COLLATE \"C\"",
        {productId});
    if (!r.ok()) return R::fail(StoreError::failed);
    std::vector<EntryHolding> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.integer(i, 1)});
    return {std::move(out), StoreError::none};
  });
}

// Stores the outcome it is given; it neither picks nor checks the winner. The database assigns the
// id, which is also the order in which draws lists the records.
StoreResult<int64_t> PostgresStore::recordDraw(const DrawRecord& d) {
  return single<int64_t>([&](PgConnection& c) -> StoreResult<int64_t> {
    pg::Result r = c.run(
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
    pg::Result r = c.run(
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
    pg::Result r = c.run("SELECT coalesce(sum(octet_length(data)), 0)::bigint FROM photos");
    if (!r.ok() || r.rows() != 1) return StoreResult<int64_t>::fail(StoreError::failed);
    return {r.integer(0, 0), StoreError::none};
  });
}

std::optional<bool> PostgresStore::takeToken(const std::string& name, const std::string& address,
                                             double perSecond, double burst) {
  // Must come before the query, which divides by perSecond.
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
  // With perSecond 2 and burst 5, a first take stores 4 tokens, full again in 0.5 s. A bucket
  // holding 1 token, asked 0.5 s later, refills to 2, keeps 1 and is full in (5 + 1 - 2) / 2 = 2
  // s.
  auto r = single<bool>([&](PgConnection& c) -> StoreResult<bool> {
    pg::Result taken = c.run(kTake, {name, address, perSecond, burst});
    if (!taken.ok()) return StoreResult<bool>::fail(StoreError::failed);
    // Now and then, one server forgets the full buckets.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t last = bucketsPrunedAt_.load(std::memory_order_relaxed);
    // The exchange lets one thread of this process prune while the others go on: with a last prune
    // at 100, nothing happens at 109 and one thread prunes at 110. The DELETE's result is ignored
    // because the take has already been committed.
    if (now - last >= 10 && bucketsPrunedAt_.compare_exchange_strong(last, now)) {
      c.run("DELETE FROM rate_buckets WHERE full_at < extract(epoch FROM clock_timestamp())");
    }
    // No row back means the WHERE clause refused the take. The bucket is then unchanged, so its
    // refill still counts from the last successful take.
    return {taken.rows() == 1, StoreError::none};
  });
  // An empty optional means the database could not decide, which the caller can tell from false, a
  // refusal.
  if (!r.ok()) return std::nullopt;
  return *r.value;
}

}  // namespace services
