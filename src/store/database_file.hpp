#pragma once
// Removing the database file, and with it the files SQLite keeps beside it.
#include <chrono>
#include <functional>
#include <string>

#include "platform/os.hpp"

namespace dayweave {
class ActivityWriter;
}

namespace dayweave::database_file {

enum class Removal { deleted, already_gone };

// The files SQLite may keep beside `db_path`: its rollback journal and, in
// WAL mode, the log and the shared-memory index.
inline constexpr const char* COMPANION_SUFFIXES[] = {"-journal", "-wal", "-shm"};

// How a removal that the system refuses because the file is in use is tried
// again. Windows refuses to delete a file that any process holds open (a
// virus scanner, an indexer, the report tool) and the OS layer gives that as
// std::errc::device_or_resource_busy; such holders let go within moments.
// POSIX never refuses so. `remove_file` is the OS layer's unless given.
struct SharingRetry {
    int attempts = 10;
    std::chrono::milliseconds pause{100};
    std::function<bool(const std::string&)> remove_file = os::remove_file;
};

// Removes the file at `db_path`, then its companions when present: a journal
// left beside it would otherwise meet the next database made at that path.
// The sampler's `writer`, when given, has its connection closed first and
// kept closed until the files are gone; its next write makes the database
// anew. `already_gone` when nothing was at `db_path` (stale companions go
// anyway). A refused removal throws std::system_error with the system's
// text, led by the path; a database that could not be removed keeps its
// companions. GUI thread; blocks while the writer finishes a write.
Removal delete_database(const std::string& db_path, ActivityWriter* writer = nullptr,
                        const SharingRetry& retry = {});

}  // namespace dayweave::database_file
