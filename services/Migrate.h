#pragma once
// Moving a running game from the embedded store to PostgreSQL: every row of the SQLite file is
// copied, ids kept, into an empty PostgreSQL database in one transaction, so the copy is whole or
// absent. Stop the server (or take a copy of its data folder) first: writes made during the copy
// are not carried over.
#include <filesystem>
#include <ostream>
#include <string>

namespace services {

// Returns 0 on success (with a count of each table on `out`), else a message on `err` and 1.
int migrateSqliteToPostgres(const std::filesystem::path& sqliteFile, const std::string& url,
                            std::ostream& out, std::ostream& err);

}  // namespace services
