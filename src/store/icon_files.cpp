#include "store/icon_files.hpp"

#include <filesystem>

namespace dayweave {

std::optional<std::string> icon_path(const std::string& folder, const std::string& app_name) {
    if (app_name.empty() || app_name == "." || app_name == ".." ||
        app_name.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return std::nullopt;
    return (std::filesystem::path(folder) / (app_name + ".png")).string();
}

}  // namespace dayweave
