#include "common/install_paths.hpp"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

#ifndef DAYWEAVE_DATA_FROM_BIN
#define DAYWEAVE_DATA_FROM_BIN "../share/dayweave"
#endif

namespace dayweave::install_paths {

std::string executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path().string();
    return exe.parent_path().string();
}

std::string data_folder() {
    return (fs::path(executable_folder()) / DAYWEAVE_DATA_FROM_BIN).lexically_normal().string();
}

std::string asset_path(const std::string& name) {
    std::error_code ec;
    if (fs::exists(name, ec)) return name;
    fs::path installed = fs::path(data_folder()) / name;
    if (fs::is_regular_file(installed, ec)) return installed.string();
    return name;
}

}  // namespace dayweave::install_paths
