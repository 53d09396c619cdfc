#include "common/install_paths.hpp"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

#ifndef DAYWEAVE_DATA_FROM_BIN
#define DAYWEAVE_DATA_FROM_BIN "../share/dayweave"
#endif

namespace dayweave::install_paths {

std::string executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string executable_folder() {
    std::string exe = executable_path();
    if (exe.empty()) return fs::current_path().string();
    return fs::path(exe).parent_path().string();
}

namespace {

// The data folder of a program in `bin`, by the path the install uses.
std::string data_folder_of(const fs::path& bin) { return (bin / DAYWEAVE_DATA_FROM_BIN).lexically_normal().string(); }

std::string& program_folder_for_assets() {
    static std::string folder;
    return folder;
}

}  // namespace

std::string data_folder() { return data_folder_of(executable_folder()); }

void set_program_folder_for_assets(const std::string& folder) { program_folder_for_assets() = folder; }

std::vector<std::string> asset_folders() {
    const std::string& chosen = program_folder_for_assets();
    const fs::path program = chosen.empty() ? fs::path(executable_folder()) : fs::path(chosen);
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    std::vector<std::string> folders{program.string(), data_folder_of(program)};
    if (!ec) folders.push_back(cwd.string());
    return folders;
}

std::string asset_path(const std::string& name) {
    std::error_code ec;
    for (const std::string& folder : asset_folders()) {
        fs::path candidate = fs::path(folder) / name;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return name;
}

}  // namespace dayweave::install_paths
