#pragma once
// The parts of the Win32 backend that are plain arithmetic and text: no
// windows.h here, so they build and are tested on every system. The Win32
// files feed them what the system calls return.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/argb_icon.hpp"
#include "platform/platform.hpp"

namespace dayweave::win32 {

// ---- Errors ------------------------------------------------------------------

// The errno value that stands for a Windows error code (GetLastError), so
// that the OS layer's failures carry the same std::errc on every system.
// Codes without a counterpart become EIO.
inline int errno_of_win32_error(unsigned long code) {
    struct Entry {
        unsigned long code;
        std::errc errc;
    };
    static constexpr Entry table[] = {
        {2, std::errc::no_such_file_or_directory},      // ERROR_FILE_NOT_FOUND
        {3, std::errc::no_such_file_or_directory},      // ERROR_PATH_NOT_FOUND
        {5, std::errc::permission_denied},              // ERROR_ACCESS_DENIED
        {6, std::errc::bad_file_descriptor},            // ERROR_INVALID_HANDLE
        {8, std::errc::not_enough_memory},              // ERROR_NOT_ENOUGH_MEMORY
        {14, std::errc::not_enough_memory},             // ERROR_OUTOFMEMORY
        {15, std::errc::no_such_device},                // ERROR_INVALID_DRIVE
        {19, std::errc::read_only_file_system},         // ERROR_WRITE_PROTECT
        {32, std::errc::device_or_resource_busy},       // ERROR_SHARING_VIOLATION
        {33, std::errc::device_or_resource_busy},       // ERROR_LOCK_VIOLATION
        {39, std::errc::no_space_on_device},            // ERROR_HANDLE_DISK_FULL
        {50, std::errc::not_supported},                 // ERROR_NOT_SUPPORTED
        {53, std::errc::no_such_file_or_directory},     // ERROR_BAD_NETPATH
        {67, std::errc::no_such_file_or_directory},     // ERROR_BAD_NET_NAME
        {80, std::errc::file_exists},                   // ERROR_FILE_EXISTS
        {87, std::errc::invalid_argument},              // ERROR_INVALID_PARAMETER
        {109, std::errc::broken_pipe},                  // ERROR_BROKEN_PIPE
        {112, std::errc::no_space_on_device},           // ERROR_DISK_FULL
        {121, std::errc::timed_out},                    // ERROR_SEM_TIMEOUT
        {123, std::errc::invalid_argument},             // ERROR_INVALID_NAME
        {145, std::errc::directory_not_empty},          // ERROR_DIR_NOT_EMPTY
        {183, std::errc::file_exists},                  // ERROR_ALREADY_EXISTS
        {206, std::errc::filename_too_long},            // ERROR_FILENAME_EXCED_RANGE
        {231, std::errc::device_or_resource_busy},      // ERROR_PIPE_BUSY
        {232, std::errc::broken_pipe},                  // ERROR_NO_DATA
        {233, std::errc::not_connected},                // ERROR_PIPE_NOT_CONNECTED
        {267, std::errc::not_a_directory},              // ERROR_DIRECTORY
        {1460, std::errc::timed_out},                   // ERROR_TIMEOUT
    };
    for (const Entry& e : table)
        if (e.code == code) return static_cast<int>(e.errc);
    return static_cast<int>(std::errc::io_error);
}

// ---- Times -------------------------------------------------------------------

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
inline constexpr std::int64_t FILETIME_TICKS_TO_UNIX_EPOCH = 116444736000000000LL;

inline std::chrono::sys_time<std::chrono::nanoseconds> file_time_of_ticks(std::uint64_t ticks) {
    const std::int64_t since_epoch = static_cast<std::int64_t>(ticks) - FILETIME_TICKS_TO_UNIX_EPOCH;
    return std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{since_epoch * 100}};
}

// The ticks of an instant, rounded down to a whole tick (towards the past,
// before 1970 too). A nanosecond time reaches back to 1677 only, so every
// one has its ticks; the guard is for the arithmetic.
inline std::uint64_t ticks_of_file_time(std::chrono::sys_time<std::chrono::nanoseconds> t) {
    const std::int64_t ns = t.time_since_epoch().count();
    const std::int64_t ticks = (ns >= 0 ? ns / 100 : (ns - 99) / 100) + FILETIME_TICKS_TO_UNIX_EPOCH;
    return ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
}

// Milliseconds since the last input from two GetTickCount readings. The
// 32-bit counter wraps after 49.7 days; unsigned arithmetic spans the wrap.
inline std::uint32_t idle_milliseconds(std::uint32_t now_ticks, std::uint32_t last_input_ticks) {
    return now_ticks - last_input_ticks;
}

// ---- Icons -------------------------------------------------------------------

// An icon drawn into a 32-bit DIB as straight-alpha ARGB. `color` holds the
// drawing's blue, green, red, alpha bytes, rows top-down. An icon with an
// alpha channel comes out of the drawing premultiplied (drawn onto
// transparent black), so its colours are divided by alpha again. An icon
// without one leaves every alpha byte 0: then `mask` (the same icon drawn as
// its mask, white where it is transparent) says which pixels are opaque;
// without a mask they all are.
inline Icon icon_from_dib(int width, int height, const std::vector<std::uint8_t>& color,
                          const std::vector<std::uint8_t>* mask) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0 || color.size() != pixels * 4 || (mask && mask->size() != pixels * 4))
        throw std::runtime_error("Symbol ohne gültige Pixel");
    bool has_alpha = false;
    for (std::size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = color[i * 4 + 3] != 0;
    Icon icon{width, height, std::vector<std::uint32_t>(pixels)};
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = &color[i * 4];
        std::uint32_t a, r = p[2], g = p[1], b = p[0];
        if (has_alpha) {
            a = p[3];
            auto straight = [a](std::uint32_t c) {
                return a == 0 ? 0u : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
            };
            r = straight(r);
            g = straight(g);
            b = straight(b);
        } else {
            const bool transparent = mask && ((*mask)[i * 4] | (*mask)[i * 4 + 1] | (*mask)[i * 4 + 2]) != 0;
            a = transparent ? 0 : 255;
            if (transparent) r = g = b = 0;
        }
        icon.argb[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return icon;
}

// The backend's 32 x 32 icon as the seam's RGBA. Icons of other sizes
// don't come from this backend; they are refused.
inline RgbaImage rgba_of_icon_32(const Icon& icon) {
    if (icon.width != 32 || icon.height != 32 || icon.argb.size() != 32 * 32)
        throw std::runtime_error("Symbol hat nicht 32 × 32 Pixel");
    RgbaImage out{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    for (std::size_t i = 0; i < icon.argb.size(); ++i) {
        const std::uint32_t p = icon.argb[i];
        out.pixels[i * 4] = static_cast<std::uint8_t>(p >> 16);
        out.pixels[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        out.pixels[i * 4 + 2] = static_cast<std::uint8_t>(p);
        out.pixels[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
    }
    return out;
}

// A tray image's straight RGBA bytes as the blue, green, red, alpha bytes
// of an icon's colour bitmap (icons keep straight alpha).
inline std::vector<std::uint8_t> bgra_of_rgba(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

// ---- The single-instance channel -----------------------------------------------

// Channel `name` once per user and login session: the same user logged in
// twice (fast user switching, a remote session) runs one program in each.
inline std::string channel_base_name(std::string_view name, unsigned long session_id, std::string_view user_sid) {
    return std::string(name) + "-" + std::to_string(session_id) + "-" + std::string(user_sid);
}

inline std::string channel_pipe_name(std::string_view base) { return "\\\\.\\pipe\\" + std::string(base); }

// The mutex lives in the session's own namespace, beside the pipe.
inline std::string channel_mutex_name(std::string_view base) { return "Local\\" + std::string(base); }

// A DACL that lets only the user (and no one inherited) reach the pipe.
inline std::string owner_only_sddl(std::string_view user_sid) {
    return "D:P(A;;GA;;;" + std::string(user_sid) + ")";
}

// ---- Shortcuts ---------------------------------------------------------------------

// What a shell shortcut's fields hold. The shell limits them: the target to
// MAX_PATH characters, arguments and description to INFOTIPSIZE; longer
// values would be cut without a word, so they are refused (lengths in UTF-16
// units, as the shell counts).
struct ShortcutFields {
    std::string target;
    std::string arguments;
    std::string working_directory;
    std::string description;
    std::string icon_path;  // the program's own icon
    int icon_index = 0;
};

inline std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation bytes
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
    }
    return units;
}

inline ShortcutFields shortcut_fields(const std::string& target, const std::string& arguments,
                                      const std::string& working_directory, const std::string& description) {
    constexpr std::size_t MAX_PATH_UNITS = 259;  // MAX_PATH less the terminating NUL
    constexpr std::size_t INFOTIP_UNITS = 1023;
    if (target.empty()) throw std::runtime_error("Verknüpfung ohne Ziel");
    if (utf16_length(target) > MAX_PATH_UNITS || utf16_length(working_directory) > MAX_PATH_UNITS)
        throw std::runtime_error("Pfad zu lang für eine Verknüpfung: " + target);
    if (utf16_length(arguments) > INFOTIP_UNITS || utf16_length(description) > INFOTIP_UNITS)
        throw std::runtime_error("Argumente oder Beschreibung zu lang für eine Verknüpfung");
    return ShortcutFields{target, arguments, working_directory, description, target, 0};
}

// ---- Shell open --------------------------------------------------------------------

// Our own text for ShellExecute's small result codes (32 or less): the
// system's message texts can be empty.
inline std::string shell_execute_error_text(std::intptr_t code, const std::string& path) {
    std::string reason;
    switch (code) {
    case 0: case 8: reason = "zu wenig Speicher"; break;                 // SE_ERR_OOM
    case 2: reason = "Datei nicht gefunden"; break;                      // SE_ERR_FNF
    case 3: reason = "Pfad nicht gefunden"; break;                       // SE_ERR_PNF
    case 5: reason = "Zugriff verweigert"; break;                        // SE_ERR_ACCESSDENIED
    case 11: reason = "ungültige Programmdatei"; break;                  // ERROR_BAD_FORMAT
    case 26: reason = "Freigabeverletzung"; break;                       // SE_ERR_SHARE
    case 27: reason = "Dateizuordnung unvollständig"; break;             // SE_ERR_ASSOCINCOMPLETE
    case 28: case 29: case 30: reason = "DDE-Fehler"; break;             // SE_ERR_DDETIMEOUT/FAIL/BUSY
    case 31: reason = "kein Programm zum Öffnen zugeordnet"; break;      // SE_ERR_NOASSOC
    case 32: reason = "Bibliothek nicht gefunden"; break;                // SE_ERR_DLLNOTFOUND
    default: reason = "Fehler " + std::to_string(code); break;
    }
    return "'" + path + "' kann nicht geöffnet werden: " + reason;
}

}  // namespace dayweave::win32

namespace dayweave::win32 {

// ---- The tray --------------------------------------------------------------------

// A menu item's label as the menu shows it: "&" marks the next letter as
// the item's key there, so a label's own "&" is doubled.
inline std::string menu_label(std::string_view label) {
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '&') out += '&';
    }
    return out;
}

// The tooltip's UTF-16 units cut to the `room` the notification area has
// (its terminating NUL not counted), never between the halves of a pair.
inline std::u16string fit_tooltip(std::u16string_view text, std::size_t room) {
    if (text.size() <= room) return std::u16string(text);
    std::size_t end = room;
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;  // a high surrogate alone
    return std::u16string(text.substr(0, end));
}

}  // namespace dayweave::win32
