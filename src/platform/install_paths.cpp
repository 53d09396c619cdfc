#include "platform/install_paths.hpp"

#include <filesystem>
#include <system_error>

#include "common/fs_path.hpp"
#include "platform/os.hpp"

namespace fs = std::filesystem;

#ifndef DAYWEAVE_DATA_FROM_BIN
#define DAYWEAVE_DATA_FROM_BIN "../share/dayweave"
#endif

namespace dayweave::install_paths {

namespace {

std::string working_directory() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? std::string() : utf8_path(cwd);
}

// The data folder of a program in `bin`, by the path the install uses.
std::string data_folder_of(const std::string& bin) {
    return utf8_path((fs_path(bin) / fs_path(DAYWEAVE_DATA_FROM_BIN)).lexically_normal());
}

std::string& program_folder_for_assets() {
    static std::string folder;
    return folder;
}

}  // namespace

std::string executable_folder() {
    try {
        return utf8_path(fs_path(os::executable_path()).parent_path());
    } catch (const std::exception&) {
        return working_directory();
    }
}

std::string data_folder() { return data_folder_of(executable_folder()); }

void set_program_folder_for_assets(const std::string& folder) { program_folder_for_assets() = folder; }

std::vector<std::string> asset_folders() {
    const std::string& chosen = program_folder_for_assets();
    const std::string program = chosen.empty() ? executable_folder() : chosen;
    std::vector<std::string> folders{program, data_folder_of(program)};
    if (std::string cwd = working_directory(); !cwd.empty()) folders.push_back(std::move(cwd));
    return folders;
}

std::string asset_path(const std::string& name) {
    std::error_code ec;
    for (const std::string& folder : asset_folders()) {
        const fs::path candidate = fs_path(folder) / fs_path(name);
        if (fs::is_regular_file(candidate, ec)) return utf8_path(candidate);
    }
    return name;
}

}  // namespace dayweave::install_paths
