#include "store/database_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/system_error.hpp"

namespace dayweave::database_file {

namespace {

namespace fs = std::filesystem;

// Anything at the path, a dangling link included.
bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// unlink, not remove: a folder at the path is refused, never taken away.
void remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_errno(path);
}

}  // namespace

Removal delete_database(const std::string& db_path) {
    bool was_there = present(db_path);
    // The database first: the journal of one that stays must stay with it.
    if (was_there) remove_file(db_path);
    for (const char* suffix : COMPANION_SUFFIXES)
        if (std::string companion = db_path + suffix; present(companion)) remove_file(companion);
    return was_there ? Removal::deleted : Removal::already_gone;
}

}  // namespace dayweave::database_file
