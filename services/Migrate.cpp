/*
 * Copies the tables of a SQLite store into an empty PostgreSQL database and reports the rows
 * copied per table. `kTables` drives everything: the same list serves the check for emptiness, the
 * SELECT and INSERT texts and the sequence updates. Both sides work inside one transaction, and a
 * failure while reading or inserting rows rolls the target back. The function returns 0 on success
 * and 1 after writing the reason to `err`.
 */
#include "services/Migrate.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

#include "services/PostgresStore.h"

namespace services {

namespace {

// What is copied, in an order the foreign keys accept; `bytea` marks columns copied as bytes.
struct Table {
  const char* name;
  std::vector<const char*> columns;
  // May be shorter than `columns`: positions past its end are copied as text, so an empty list
  // means no byte columns.
  std::vector<bool> bytea;
  const char* serial = nullptr;  // the id column whose sequence must continue after the copy
};

const Table kTables[] = {
    {"players",
     {"pid", "created", "last_seen", "platform", "device", "coins", "videos", "registered",
      "first_name", "last_name", "email", "phone", "birth", "country", "registered_at",
      "earn_credit", "credit_at"},
     {}},
    {"worlds", {"pid", "world", "bought_at"}, {}},
    {"products",
     {"id", "name", "description", "rules", "coins_per_entry", "active", "picture_mime", "picture"},
     {false, false, false, false, false, false, false, true},
     "id"},
    {"entries", {"pid", "product_id", "count"}, {}},
    {"entry_log", {"id", "pid", "product_id", "count", "cost", "remaining", "at"}, {}, "id"},
    {"draws", {"id", "product_id", "winner", "winner_entries", "total_entries", "at"}, {}, "id"},
    {"settings", {"key", "value"}, {}},
    {"photos", {"id", "mime", "data", "at", "size"}, {false, false, true, false, false}},
};

// SQLite keeps flags as 0/1 integers; PostgreSQL wants booleans.
bool isFlag(const std::string& column) { return column == "registered" || column == "active"; }

struct PgDone {
  void operator()(PGconn* c) const { PQfinish(c); }
};

// Commands without rows and queries with rows report success by different codes; both count.
bool ok(PGresult* r) {
  auto s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

}  // namespace

int migrateSqliteToPostgres(const std::filesystem::path& sqliteFile, const std::string& url,
                            std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!std::filesystem::exists(sqliteFile, ec)) {
    err << "no store at " << sqliteFile.string() << "\n";
    return 1;
  }
  sqlite3* lite = nullptr;
  if (sqlite3_open_v2(sqliteFile.c_str(), &lite, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails: it holds the message and still
    // has to be closed.
    err << "cannot open " << sqliteFile.string() << ": " << sqlite3_errmsg(lite) << "\n";
    sqlite3_close(lite);
    return 1;
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> liteOwner(lite, sqlite3_close);
  // Creates or migrates the target's schema first.
  if (!PostgresStore::open(url, 1)) {
    err << "cannot open the database " << redactDatabaseUrl(url) << "\n";
    return 1;
  }
  std::unique_ptr<PGconn, PgDone> pg(PQconnectdb(url.c_str()));
  if (PQstatus(pg.get()) != CONNECTION_OK) {
    err << "cannot connect: " << PQerrorMessage(pg.get());
    return 1;
  }
  auto exec = [&](const std::string& sql) {
    PGresult* r = PQexec(pg.get(), sql.c_str());
    bool good = ok(r);
    if (!good) err << sql.substr(0, 60) << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return good;
  };
  // One read transaction on the file: the copy is of one moment.
  sqlite3_exec(lite, "BEGIN", nullptr, nullptr, nullptr);
  if (!exec("BEGIN")) return 1;
  // Every table is checked before the first row is copied. A query that fails also counts as not
  // empty and stops the migration.
  for (const Table& t : kTables) {
    PGresult* r = PQexec(pg.get(), (std::string("SELECT 1 FROM ") + t.name + " LIMIT 1").c_str());
    const bool empty = ok(r) && PQntuples(r) == 0;
    PQclear(r);
    if (!empty) {
      err << "the database already holds " << t.name << "; migrate into an empty database\n";
      exec("ROLLBACK");
      return 1;
    }
  }
  for (const Table& t : kTables) {
    // For "worlds" this builds "pid, world, bought_at" and "$1, $2, $3"; the shared order ties
    // each SELECT column to its parameter.
    std::string cols, params;
    for (size_t i = 0; i < t.columns.size(); ++i) {
      cols += (i ? ", " : "") + std::string(t.columns[i]);
      params += (i ? ", $" : "$") + std::to_string(i + 1);
    }
    const std::string select = "SELECT " + cols + " FROM " + t.name;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(lite, select.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      err << t.name << ": " << sqlite3_errmsg(lite) << "\n";
      exec("ROLLBACK");
      return 1;
    }
    // Declared after `liteOwner`, so it is finalized first; sqlite3_close refuses a connection
    // with open statements.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmtOwner(stmt, sqlite3_finalize);
    const std::string insert =
        "INSERT INTO " + std::string(t.name) + " (" + cols + ") VALUES (" + params + ")";
    // The statement is named after its table, which keeps the names distinct on this connection.
    // No parameter types are given, so the server infers them from the target columns.
    PGresult* prep = PQprepare(pg.get(), t.name, insert.c_str(), 0, nullptr);
    const bool prepared = ok(prep);
    if (!prepared) err << t.name << ": " << PQresultErrorMessage(prep);
    PQclear(prep);
    if (!prepared) {
      exec("ROLLBACK");
      return 1;
    }
    int64_t rows = 0;
    int rc;
    const int n = static_cast<int>(t.columns.size());
    // `values` owns a copy of each column until the insert has run, while `ptrs` points into it.
    // The vectors keep their size, so the buffers are reused from row to row.
    std::vector<std::string> values(n);
    std::vector<const char*> ptrs(n);
    std::vector<int> lengths(n), formats(n);
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      for (int i = 0; i < n; ++i) {
        const bool bytes = i < static_cast<int>(t.bytea.size()) && t.bytea[i];
        // 1 sends the parameter as raw bytes, 0 as text that the server parses into the column's
        // type.
        formats[i] = bytes ? 1 : 0;
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
          // A null pointer is libpq's way to send SQL NULL, which stays distinct from an empty
          // text.
          ptrs[i] = nullptr;
          lengths[i] = 0;
          continue;
        }
        auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        // Read as a blob, a number arrives as its decimal text, which suits the text format.
        // SQLite gives a null pointer for a zero-length blob, hence the fallback.
        values[i].assign(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        if (isFlag(t.columns[i])) values[i] = sqlite3_column_int64(stmt, i) != 0 ? "t" : "f";
        ptrs[i] = values[i].data();
        lengths[i] = static_cast<int>(values[i].size());
      }
      PGresult* r =
          PQexecPrepared(pg.get(), t.name, n, ptrs.data(), lengths.data(), formats.data(), 0);
      const bool good = ok(r);
      if (!good) err << t.name << ": " << PQresultErrorMessage(r);
      PQclear(r);
      if (!good) {
        exec("ROLLBACK");
        return 1;
      }
      ++rows;
    }
    // Stepping also stops on a read error, so anything but SQLITE_DONE means that rows may be
    // missing.
    if (rc != SQLITE_DONE) {
      err << t.name << ": " << sqlite3_errmsg(lite) << "\n";
      exec("ROLLBACK");
      return 1;
    }
    // The false makes the next id exactly the given value: a highest id of 41 gives 42, and an
    // empty table gives 1.
    if (t.serial) {
      // New rows continue after the copied ids.
      exec("SELECT setval(pg_get_serial_sequence('" + std::string(t.name) + "', '" + t.serial +
           "'), coalesce((SELECT max(" + t.serial + ") FROM " + t.name + "), 0) + 1, false)");
    }
    out << t.name << ": " << rows << "\n";
  }
  if (!exec("COMMIT")) return 1;
  // Only ends the read transaction; the file was opened read-only and stays unchanged.
  sqlite3_exec(lite, "COMMIT", nullptr, nullptr, nullptr);
  out << "copied into " << redactDatabaseUrl(url) << "\n";
  return 0;
}

}  // namespace services
