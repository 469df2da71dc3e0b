#pragma once
// Backups of the embedded SQLite store: a consistent copy taken while the server serves (SQLite's
// online backup reads one snapshot; writers go on meanwhile), and a restore into a data folder.
// PostgreSQL databases are backed up with pg_dump (services/README.md).
#include <filesystem>
#include <ostream>

namespace services {

// Copies the database `file` to `to` (written beside it first, checked, then renamed into place).
// 0 on success, else 1 and a message on `err`.
int backupSqlite(const std::filesystem::path& file, const std::filesystem::path& to,
                 std::ostream& out, std::ostream& err);

// Puts the backup `from` in place as the database `file`, after checking it. An existing
// database is replaced only with `replace` (the server must be stopped). 0, 1 or 2 (usage).
int restoreSqlite(const std::filesystem::path& from, const std::filesystem::path& file,
                  bool replace, std::ostream& out, std::ostream& err);

}  // namespace services
