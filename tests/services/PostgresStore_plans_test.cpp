// The store's per-request queries keep finding their rows through an index as the tables grow:
// each query is planned on tables of some thousands of rows, as a prepared statement (which the
// store uses) and with the plan the database would cache, and the plan must name the index.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "PgTestDatabase.h"
#include "services/PostgresStore.h"

namespace services::test {
namespace {

struct Plan {
  const char* what;
  const char* types;  // the prepared statement's parameter types
  const char* sql;    // as the store sends it
  const char* args;   // EXECUTE's arguments
  const char* mode;   // plan_cache_mode: the generic plan for lookups by key, the custom one
                      // where the store's value decides (a cut-off time)
  const char* index;
};

std::string exec(PGconn* c, const std::string& sql) {
  PGresult* r = PQexec(c, sql.c_str());
  std::string out;
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    for (int i = 0; i < PQntuples(r); ++i) out += std::string(PQgetvalue(r, i, 0)) + "\n";
  } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    ADD_FAILURE() << sql << ": " << PQresultErrorMessage(r);
  }
  PQclear(r);
  return out;
}

TEST(PostgresPlans, PerRequestQueriesUseTheirIndexOnGrownTables) {
  PgTestDatabase db;
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL";
  ASSERT_TRUE(PostgresStore::open(db.url(), 1));  // the schema, by the store's own migrations
  PGconn* c = PQconnectdb(db.url().c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK);
  exec(c,
       "INSERT INTO products (name, coins_per_entry) SELECT 'p' || i, 100 FROM "
       "generate_series(1, 100) i;"
       "INSERT INTO players (pid, created, last_seen, platform, device) SELECT md5(i::text), i, i, "
       "2, 'd' FROM generate_series(1, 20000) i;"
       "INSERT INTO entries (pid, product_id, count) SELECT md5(i::text), 1 + i % 100, 1 FROM "
       "generate_series(1, 20000) i;"
       "INSERT INTO entry_log (pid, product_id, count, cost, remaining, at, request_id) SELECT "
       "md5((i % 20000)::text), 1 + i % 100, 1, 100, 0, i, md5('r' || i) FROM "
       "generate_series(1, 40000) i;"
       "INSERT INTO worlds (pid, world, bought_at) SELECT md5(i::text), 'w', i FROM "
       "generate_series(1, 20000) i;"
       "INSERT INTO photos (id, mime, data, at, size) SELECT md5('ph' || i), 'image/jpeg', "
       "'\\x00', i, 1 FROM generate_series(1, 20000) i;"
       "ANALYZE");

  const Plan plans[] = {
      {"a visit", "bigint, integer, text, text",
       "UPDATE players SET last_seen = $1, platform = $2, device = $3 WHERE pid = $4 RETURNING "
       "registered",
       "1, 2, 'd', md5('7')", "force_generic_plan", "players_pkey"},
      {"a balance report (a group of one)",
       "text[], bigint[], integer[], text[], bigint[], float8[], float8[]",
       "UPDATE players p SET last_seen = v.at, coins = v.balance FROM unnest($1::text[], "
       "$2::bigint[], $3::integer[], $4::text[], $5::bigint[], $6::float8[], $7::float8[]) AS "
       "v(pid, at, platform, device, balance, rate, headroom) WHERE p.pid = v.pid AND (v.balance "
       "<= p.coins OR (v.balance - p.coins) <= p.earn_credit + v.headroom) RETURNING p.pid",
       "ARRAY[md5('7')], ARRAY[1], ARRAY[2], ARRAY['d'], ARRAY[5], ARRAY[0.1], ARRAY[1.0]",
       "force_generic_plan", "players_pkey"},
      {"a purchase asked again under its id", "text, text",
       "SELECT 1 FROM entry_log WHERE pid = $1 AND request_id = $2 LIMIT 1", "md5('7'), md5('r7')",
       "force_generic_plan", "entry_log_by_request"},
      {"the store's entries of one player", "text",
       "SELECT p.id, coalesce(e.count, 0) FROM products p LEFT JOIN entries e ON e.product_id = "
       "p.id AND e.pid = $1 WHERE p.active ORDER BY p.id",
       "md5('7')", "force_generic_plan", "entries_pkey"},
      {"a drawing's entries", "bigint",
       "SELECT pid, count FROM entries WHERE product_id = $1 AND count > 0 ORDER BY pid COLLATE "
       "\"C\"",
       "7", "force_generic_plan", "entries_by_product"},
      {"a public photo", "text", "SELECT mime, data FROM photos WHERE id = $1", "md5('ph7')",
       "force_generic_plan", "photos_pkey"},
      {"photos past their retention", "bigint, text",
       "DELETE FROM photos WHERE at < $1 AND id <> $2", "100, md5('ph7')", "force_custom_plan",
       "photos_by_age"},
  };
  int n = 0;
  for (const Plan& p : plans) {
    SCOPED_TRACE(p.what);
    const std::string name = "q" + std::to_string(n++);
    exec(c, std::string("SET plan_cache_mode = ") + p.mode);
    exec(c, "PREPARE " + name + " (" + p.types + ") AS " + p.sql);
    const std::string plan = exec(c, "EXPLAIN EXECUTE " + name + " (" + p.args + ")");
    EXPECT_NE(plan.find(p.index), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Seq Scan on players"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Seq Scan on entr"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Seq Scan on photos"), std::string::npos) << plan;
  }
  PQfinish(c);
}

}  // namespace
}  // namespace services::test
