#include "store/icon_files.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "common/fs_path.hpp"
#include "common/utf8.hpp"

namespace dayweave {
namespace {

// FNV-1a, 32 bits: stable across systems and builds, which std::hash is not.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows takes these as devices, whatever follows the first dot and
// whatever the case ("nul.txt" is NUL too).
bool is_device_name(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = ascii_upper(c);
    static constexpr std::array<std::string_view, 6> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain)
        if (stem == device) return true;
    // COM1 to COM9, LPT1 to LPT9, and with the superscripts ¹ ² ³.
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    const std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
           digit == "\u00B3";
}

// Characters Windows refuses in a file name; control characters are refused
// there too and are no part of an app's name anyway.
bool is_unsafe_byte(unsigned char c) {
    return c < 0x20 || c == 0x7F || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The name with every unsafe character, byte that is not UTF-8 and run of
// dots made "_", cut to at most `max_bytes` at a character's end.
std::string readable_part(std::string_view name, std::size_t max_bytes) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = utf8_sequence_length(name, i);
        if (length == 0 || (length == 1 && is_unsafe_byte(static_cast<unsigned char>(name[i])))) {
            if (out.size() + 1 > max_bytes) break;
            out += '_';
            ++i;
            continue;
        }
        if (name[i] == '.' && ((i + 1 < name.size() && name[i + 1] == '.') || (i > 0 && name[i - 1] == '.'))) {
            if (out.size() + 1 > max_bytes) break;
            out += '_';
            ++i;
            continue;
        }
        if (out.size() + length > max_bytes) break;
        out.append(name, i, length);
        i += length;
    }
    // Windows drops a trailing dot or blank from a name.
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
    return out;
}

}  // namespace

std::optional<std::string> icon_file_name(const std::string& app_name) {
    // A "/" or NUL is unsafe like any other character and is mapped below: a
    // window title's "Bericht 3/4" still gets its icon.
    if (app_name.empty() || app_name == "." || app_name == "..") return std::nullopt;
    std::string readable = readable_part(app_name, MAX_ICON_NAME_BYTES);
    const bool device = is_device_name(readable);
    if (!device && readable == app_name) return app_name + ".png";
    if (device) readable.insert(0, "_");
    char hash[16];
    std::snprintf(hash, sizeof hash, "-%08x", static_cast<unsigned>(fnv1a(app_name)));
    return readable + hash + ".png";
}

std::optional<std::string> icon_path(const std::string& folder, const std::string& app_name) {
    const std::optional<std::string> name = icon_file_name(app_name);
    if (!name) return std::nullopt;
    return utf8_path(fs_path(folder) / fs_path(*name));
}

}  // namespace dayweave
