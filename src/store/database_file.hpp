#pragma once
// Removing the database file, and with it the files SQLite keeps beside it.
#include <string>

namespace dayweave::database_file {

enum class Removal { deleted, already_gone };

// The files SQLite may keep beside `db_path`: its rollback journal and, in
// WAL mode, the log and the shared-memory index.
inline constexpr const char* COMPANION_SUFFIXES[] = {"-journal", "-wal", "-shm"};

// Removes the file at `db_path`, then its companions when present: a journal
// left beside it would otherwise meet the next database made at that path.
// `already_gone` when nothing was at `db_path` (stale companions go anyway).
// A refused removal throws std::system_error with the system's text, led by
// the path; a database that could not be removed keeps its companions.
Removal delete_database(const std::string& db_path);

}  // namespace dayweave::database_file
