#pragma once
// The PostgreSQL schema and its migrations. Each server applies what is missing when it opens
// the database, under an advisory lock, so that several servers starting at once migrate once.
// The versions are recorded in the table "schema_migrations", as in the embedded store.
typedef struct pg_conn PGconn;

namespace services {

// The newest schema version this program knows.
constexpr int kPostgresSchemaVersion = 5;

// Creates or migrates the schema; false (and a message on stderr) on failure or when the
// database is of a newer version than this program.
bool migratePostgres(PGconn* c);

}  // namespace services
