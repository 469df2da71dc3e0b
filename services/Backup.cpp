/*
 * Copies a SQLite database to a backup file and puts a backup back in place. Both directions go
 * through writeCopy(), which copies with SQLite's backup API into a temporary file, checks it,
 * syncs it and only then renames it, so the target name never shows a half-written copy. A restore
 * also checks the backup before it touches anything, and removes the old database's journal files
 * before the final rename.
 */
#include "services/Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace services {

namespace fs = std::filesystem;

namespace {

// Closes the handle on every way out. SQLite usually sets a handle even when opening fails, and it
// needs closing too; closing null does nothing.
struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

// Copies all of `src` into `dst` in one step, so that the copy is one snapshot of the source.
bool copyDatabase(sqlite3* src, sqlite3* dst, std::ostream& err) {
  sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
  if (!b) {
    err << "backup: " << sqlite3_errmsg(dst) << "\n";
    return false;
  }
  int rc = SQLITE_OK;
  // The -1 asks for all pages in one call. A busy or locked database is tried again up to 1000
  // times with 10 ms between, about 10 seconds of sleep in total.
  for (int tries = 0; tries < 1000; ++tries) {
    rc = sqlite3_backup_step(b, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sqlite3_backup_finish(b);
  // Success is SQLITE_DONE; SQLITE_OK would mean that pages remain.
  if (rc != SQLITE_DONE) {
    err << "backup: " << sqlite3_errstr(rc) << "\n";
    return false;
  }
  return true;
}

// The file holds a sound database of this server's schema.
bool sound(sqlite3* db, std::ostream& err, const fs::path& name) {
  sqlite3_stmt* s = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  }
  sqlite3_finalize(s);
  // A sound database gives the single row "ok". An empty result means the check itself could not
  // run, so SQLite's own message is shown instead.
  if (result != "ok") {
    err << name.string() << " is damaged: " << (result.empty() ? sqlite3_errmsg(db) : result)
        << "\n";
    return false;
  }
  bool players = false;
  if (sqlite3_prepare_v2(db,
                         "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'players'",
                         -1, &s, nullptr) == SQLITE_OK) {
    players = sqlite3_step(s) == SQLITE_ROW;
  }
  sqlite3_finalize(s);
  if (!players) err << name.string() << " is not a pailpop-server database\n";
  return players;
}

// Flushes a file, or a folder's entries, to the disk.
bool syncPath(const fs::path& p, bool directory) {
  int fd = ::open(p.c_str(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes a checked copy of `src` to `to` through a temporary file beside it.
bool writeCopy(sqlite3* src, const fs::path& to, std::ostream& err) {
  const fs::path partial = to.string() + ".partial";
  std::error_code ec;
  // A file left by an interrupted run would otherwise be opened as the destination. It is normally
  // absent, so the result is ignored.
  fs::remove(partial, ec);
  {
    // Lives in its own block so that the database is closed before the file is synced and renamed.
    Db dst;
    if (sqlite3_open_v2(partial.c_str(), &dst.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      err << "cannot create " << partial.string() << ": " << sqlite3_errmsg(dst.db) << "\n";
      return false;
    }
    // A copy is one file: no journal of its own left beside it.
    sqlite3_exec(dst.db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    if (!copyDatabase(src, dst.db, err) || !sound(dst.db, err, partial)) {
      fs::remove(partial, ec);
      return false;
    }
    // Set again because the copied header carries the source's journal mode, which may be WAL.
    sqlite3_exec(dst.db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  }
  const fs::path dir = to.has_parent_path() ? to.parent_path() : fs::path(".");
  // Must come before the rename: otherwise a crash could leave the final name on data that never
  // reached the disk.
  if (!syncPath(partial, false)) {
    err << "cannot write " << partial.string() << " to the disk\n";
    fs::remove(partial, ec);
    return false;
  }
  fs::rename(partial, to, ec);
  if (ec) {
    err << "cannot rename " << partial.string() << " to " << to.string() << ": " << ec.message()
        << "\n";
    fs::remove(partial, ec);
    return false;
  }
  syncPath(dir, true);
  return true;
}

}  // namespace

int backupSqlite(const fs::path& file, const fs::path& to, std::ostream& out, std::ostream& err) {
  if (!fs::exists(file)) {
    err << "no database at " << file.string() << "\n";
    return 1;
  }
  Db src;
  if (sqlite3_open_v2(file.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    err << "cannot open " << file.string() << ": " << sqlite3_errmsg(src.db) << "\n";
    return 1;
  }
  sqlite3_busy_timeout(src.db, 5000);
  if (!writeCopy(src.db, to, err)) return 1;
  out << "backed up " << file.string() << " to " << to.string() << " (" << fs::file_size(to)
      << " bytes)\n";
  return 0;
}

int restoreSqlite(const fs::path& from, const fs::path& file, bool replace, std::ostream& out,
                  std::ostream& err) {
  Db src;
  if (!fs::exists(from) ||
      sqlite3_open_v2(from.c_str(), &src.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    err << "cannot open the backup " << from.string() << "\n";
    return 1;
  }
  if (!sound(src.db, err, from)) return 1;
  if (fs::exists(file) && !replace) {
    err << file.string()
        << " already exists; stop the server and add --replace yes to replace it\n";
    return 2;
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path incoming = file.string() + ".restoring";
  // The copy is made beside the target, so the last rename stays within one folder and the old
  // database remains until the new one is complete.
  if (!writeCopy(src.db, incoming, err)) return 1;
  // The old database's journal belongs to it alone; left beside the new file it would be
  // replayed into it.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix, ec);
  fs::rename(incoming, file, ec);
  if (ec) {
    err << "cannot put " << incoming.string() << " in place: " << ec.message() << "\n";
    return 1;
  }
  syncPath(file.parent_path(), true);
  out << "restored " << from.string() << " to " << file.string() << "\n";
  return 0;
}

}  // namespace services
