#include "store/database_file.hpp"

#include <filesystem>
#include <system_error>

#include "common/fs_path.hpp"
#include "platform/os.hpp"

namespace dayweave::database_file {

namespace {

namespace fs = std::filesystem;

// Anything at the path, a dangling link included.
bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(fs_path(path), ec));
}

}  // namespace

Removal delete_database(const std::string& db_path) {
    bool was_there = present(db_path);
    // The database first: the journal of one that stays must stay with it.
    // The OS layer refuses a folder at the path, never takes it away.
    if (was_there) os::remove_file(db_path);
    for (const char* suffix : COMPANION_SUFFIXES)
        if (std::string companion = db_path + suffix; present(companion)) os::remove_file(companion);
    return was_there ? Removal::deleted : Removal::already_gone;
}

}  // namespace dayweave::database_file
