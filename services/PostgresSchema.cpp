#include "services/PostgresSchema.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace services {

namespace {

struct PostgresMigration {
  int version;
  const char* sql;
};

// Append only: a released step never changes, a change of schema is a new step.
constexpr PostgresMigration kPostgresMigrations[] = {
    {1, R"sql(
CREATE TABLE players (
  pid TEXT PRIMARY KEY,
  created BIGINT NOT NULL,
  last_seen BIGINT NOT NULL,
  platform INTEGER NOT NULL,
  device TEXT NOT NULL,
  coins BIGINT NOT NULL DEFAULT 0,
  videos BIGINT NOT NULL DEFAULT 0,
  registered BOOLEAN NOT NULL DEFAULT false,
  first_name TEXT, last_name TEXT, email TEXT, phone TEXT, birth TEXT, country TEXT,
  registered_at BIGINT
);
CREATE TABLE worlds (
  pid TEXT NOT NULL REFERENCES players(pid),
  world TEXT NOT NULL,
  bought_at BIGINT NOT NULL,
  PRIMARY KEY (pid, world)
);
CREATE TABLE products (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  rules TEXT NOT NULL DEFAULT '',
  coins_per_entry BIGINT NOT NULL,
  active BOOLEAN NOT NULL DEFAULT true,
  picture_mime TEXT,
  picture BYTEA
);
CREATE TABLE entries (
  pid TEXT NOT NULL REFERENCES players(pid),
  product_id BIGINT NOT NULL REFERENCES products(id),
  count BIGINT NOT NULL,
  PRIMARY KEY (pid, product_id)
);
CREATE INDEX entries_by_product ON entries(product_id, pid);
CREATE TABLE entry_log (
  id BIGSERIAL PRIMARY KEY,
  pid TEXT NOT NULL,
  product_id BIGINT NOT NULL,
  count BIGINT NOT NULL,
  cost BIGINT NOT NULL,
  remaining BIGINT NOT NULL,
  at BIGINT NOT NULL
);
CREATE TABLE draws (
  id BIGSERIAL PRIMARY KEY,
  product_id BIGINT NOT NULL,
  winner TEXT NOT NULL,
  winner_entries BIGINT NOT NULL,
  total_entries BIGINT NOT NULL,
  at BIGINT NOT NULL
);
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE photos (
  id TEXT PRIMARY KEY,
  mime TEXT NOT NULL,
  data BYTEA NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX photos_by_age ON photos(at);
)sql"},
    // Each player's unused earning allowance for balance reports and when it was last brought
    // up to date (NULL: since the player was created).
    {2, R"sql(
ALTER TABLE players ADD COLUMN earn_credit DOUBLE PRECISION NOT NULL DEFAULT 0;
ALTER TABLE players ADD COLUMN credit_at BIGINT;
)sql"},
    // Each photo's size, so that the store's total can be capped without reading the photos.
    {3, R"sql(
ALTER TABLE photos ADD COLUMN size BIGINT NOT NULL DEFAULT 0;
UPDATE photos SET size = length(data);
)sql"},
    // The game's id of each entries purchase, so that a repeat of one is answered, not bought.
    {4, R"sql(
ALTER TABLE entry_log ADD COLUMN request_id TEXT;
CREATE UNIQUE INDEX entry_log_by_request ON entry_log(pid, request_id)
  WHERE request_id IS NOT NULL;
)sql"},
    // The order of arrival, so that the oldest go first even among photos of the same second
    // (those from before are numbered in no particular order).
    {5, R"sql(
ALTER TABLE photos ADD COLUMN seq BIGSERIAL;
)sql"},
};

bool run(PGconn* c, const std::string& sql, const char* what) {
  PGresult* r = PQexec(c, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "store: %s: %s", what, PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

}  // namespace

bool migratePostgres(PGconn* c) {
  // Servers that start together wait for each other here; the lock ends with the transaction.
  // The notice that the table exists, at every start but the first, is no news for the log.
  if (!run(c,
           "BEGIN; SET LOCAL client_min_messages = warning; SELECT pg_advisory_xact_lock(7306117); "
           "CREATE TABLE IF NOT EXISTS schema_migrations ("
           "version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)",
           "schema")) {
    run(c, "ROLLBACK", "schema");
    return false;
  }
  PGresult* r = PQexec(c, "SELECT coalesce(max(version), 0) FROM schema_migrations");
  int current = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : -1;
  PQclear(r);
  if (current < 0 || current > kPostgresSchemaVersion) {
    if (current > kPostgresSchemaVersion) {
      std::fprintf(stderr, "store: the database is of a newer version (%d)\n", current);
    }
    run(c, "ROLLBACK", "schema");
    return false;
  }
  for (const PostgresMigration& m : kPostgresMigrations) {
    if (m.version <= current) continue;
    if (!run(c, m.sql, "migration") ||
        !run(c,
             "INSERT INTO schema_migrations (version, applied_at) VALUES (" +
                 std::to_string(m.version) + ", extract(epoch from now())::bigint)",
             "migration")) {
      run(c, "ROLLBACK", "schema");
      return false;
    }
  }
  // Rate-limit buckets, which every server of one database counts in: outside the versioned
  // schema, since they are a passing count that a crash may lose (unlogged: no WAL, no replica).
  if (!run(c,
           "CREATE UNLOGGED TABLE IF NOT EXISTS rate_buckets (name TEXT NOT NULL, "
           "address TEXT NOT NULL, tokens DOUBLE PRECISION NOT NULL, "
           "at DOUBLE PRECISION NOT NULL, full_at DOUBLE PRECISION NOT NULL, "
           "PRIMARY KEY (name, address))",
           "schema")) {
    run(c, "ROLLBACK", "schema");
    return false;
  }
  return run(c, "COMMIT", "schema");
}

}  // namespace services
