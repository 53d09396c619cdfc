#pragma once
// Paths are UTF-8 std::string throughout the program. They become
// std::filesystem::path only here, through char8_t: a path built from char
// goes through the locale's encoding, which on Windows is not UTF-8 ("Grüße"
// would come out as "GrÃ¼Ãe"). Use these instead of fs::path(std::string)
// and path.string().
#include <filesystem>
#include <string>
#include <string_view>

namespace dayweave {

inline std::filesystem::path fs_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace dayweave
