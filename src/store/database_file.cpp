#include "store/database_file.hpp"

#include <filesystem>
#include <system_error>
#include <thread>

#include "common/fs_path.hpp"
#include "store/activity_events.hpp"

namespace dayweave::database_file {

namespace {

namespace fs = std::filesystem;

// Anything at the path, a dangling link included.
bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(fs_path(path), ec));
}

void remove_retrying(const std::string& path, const SharingRetry& retry) {
    for (int attempt = 1;; ++attempt) {
        try {
            retry.remove_file(path);
            return;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::device_or_resource_busy || attempt >= retry.attempts) throw;
        }
        std::this_thread::sleep_for(retry.pause);
    }
}

Removal remove_files(const std::string& db_path, const SharingRetry& retry) {
    bool was_there = present(db_path);
    // The database first: the journal of one that stays must stay with it.
    // The OS layer refuses a folder at the path, never takes it away.
    if (was_there) remove_retrying(db_path, retry);
    for (const char* suffix : COMPANION_SUFFIXES)
        if (std::string companion = db_path + suffix; present(companion)) remove_retrying(companion, retry);
    return was_there ? Removal::deleted : Removal::already_gone;
}

}  // namespace

Removal delete_database(const std::string& db_path, ActivityWriter* writer, const SharingRetry& retry) {
    if (!writer) return remove_files(db_path, retry);
    Removal removal = Removal::already_gone;
    writer->while_closed([&] { removal = remove_files(db_path, retry); });
    return removal;
}

}  // namespace dayweave::database_file
