// SqliteStore: opening the file and its connections, and the cached prepared statements.
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "services/SqliteStatement.h"

namespace services {

// hardware_concurrency() may return 0 when the number is unknown, which leaves spin_ false. No
// thread starts here: open() starts them once the schema is in place.
SqliteStore::SqliteStore(sqlite3* db) : db_(db), spin_(std::thread::hardware_concurrency() >= 4) {}

// The writer is joined first, because its commits run onCommit(), which uses the checkpointer's
// mutex and condition variable. Statements are finalized before their connection is closed, since
// sqlite3_close() refuses a connection that still has some. The joinable() tests cover a store
// that open() gave up before starting its threads.
SqliteStore::~SqliteStore() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    writerWake_.notify_one();
    writer_.join();
  }
  if (checkpointer_.joinable()) {
    {
      std::lock_guard lock(checkpointMutex_);
      // Set under the mutex that checkpointLoop() waits with, so the change cannot fall between
      // its test of the flag and its going to sleep, where the wake-up would be lost.
      checkpointStopping_ = true;
    }
    checkpointWake_.notify_one();
    checkpointer_.join();
  }
  sqlite3_close(checkpointDb_);
  for (auto& r : idleReaders_) {
    sqlite3_finalize(r->visitQuery);
    sqlite3_close(r->db);
  }
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

// The caller owns the result. NOMUTEX means SQLite does not serialize calls on the connection, so
// two threads must not use it at once.
sqlite3* SqliteStore::openConnection(const std::filesystem::path& file, SyncMode sync) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "store: cannot open %s: %s\n", file.c_str(),
                 db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    // A failed open can still hand back a handle, which has to be closed; closing null does
    // nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  // The checkpointer needs the same setting: it decides whether checkpoints fsync.
  const char* pragmas = sync == SyncMode::full
                            ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                              "PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
                              "PRAGMA journal_size_limit=67108864;"
                            : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                              "PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY; "
                              "PRAGMA journal_size_limit=67108864;";
  char* err = nullptr;
  if (sqlite3_exec(db, pragmas, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "store: %s: %s\n", file.c_str(), err ? err : "?");
    sqlite3_free(err);
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

std::unique_ptr<SqliteStore> SqliteStore::open(const std::filesystem::path& file, SyncMode sync) {
  sqlite3* db = openConnection(file, sync);
  if (!db) return nullptr;
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  store->file_ = file;
  store->sync_ = sync;
  if (!store->createSchema()) return nullptr;
  sqlite3* checkpointDb = openConnection(file, sync);
  if (!checkpointDb) return nullptr;
  store->startCheckpointer(checkpointDb);
  store->writer_ = std::thread([s = store.get()] { s->writerLoop(); });
  return store;
}

void SqliteStore::logError(const char* what) {
  std::fprintf(stderr, "store: %s: %s\n", what, sqlite3_errmsg(db_));
}

bool SqliteStore::exec(const char* sql) {
  Statement s = prepare(sql);
  int rc = s.step();
  while (rc == SQLITE_ROW) rc = s.step();
  if (rc != SQLITE_DONE) {
    logError(sql);
    return false;
  }
  return true;
}

// A failed compilation is not cached, so the next call tries again; the empty Statement makes
// step() return SQLITE_ERROR. Two live Statements of one text would share a cursor, and the first
// to go would reset the other.
SqliteStore::Statement SqliteStore::prepare(const char* sql) {
  // Keyed by the literal's address: every statement text of this file is a constant. Called by
  // the thread running the current batch (or before the store is shared).
  auto it = statements_.find(sql);
  if (it != statements_.end()) return Statement(it->second);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    logError(sql);
    return Statement(nullptr);
  }
  statements_.emplace(sql, stmt);
  return Statement(stmt);
}

}  // namespace services
