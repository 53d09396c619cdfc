#include "platform/autostart_file.hpp"

#include <filesystem>

#include "common/fs_path.hpp"

namespace dayweave {

namespace fs = std::filesystem;

bool AutostartFile::exists() {
    std::error_code ec;
    // Not following links: one whose target is gone is still an entry.
    return fs::exists(fs::symlink_status(fs_path(path_), ec));
}

void AutostartFile::write(const std::string& program, const std::string& working_directory,
                          const std::string& description) {
    writer_(path_, program, working_directory, description);
}

std::error_code AutostartFile::remove() {
    std::error_code ec;
    fs::remove(fs_path(path_), ec);
    // Some systems refuse a folder with content as "exists" rather than
    // "not empty"; both mean a folder this program did not write.
    std::error_code ignored;
    if (ec == std::errc::file_exists && fs::is_directory(fs::symlink_status(fs_path(path_), ignored)))
        return std::make_error_code(std::errc::directory_not_empty);
    return ec;
}

}  // namespace dayweave
