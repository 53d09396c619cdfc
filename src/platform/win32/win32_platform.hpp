#pragma once
// The Windows desktop backend. Window and process queries are polled: the
// foreground event hook gives no events under wine, and the sampler asks
// only once a block anyway. Every handle it takes is released before the
// operation returns.
#include <chrono>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "platform/win32/win32_pure.hpp"

namespace dayweave {

class Win32Platform final : public Platform {
public:
    // `startup_folder` stands for the user's Startup folder when given (a
    // test's own folder); empty: the user's own.
    explicit Win32Platform(std::string startup_folder = {});

    std::optional<ForegroundWindow> get_foreground_window() override;
    std::int64_t get_window_process_id(WindowHandle window) override;
    std::string get_process_executable(std::int64_t pid) override;
    // Icon index 0 of the executable; the window is not needed on Windows.
    std::optional<RgbaImage> app_icon_rgba32(const std::string& exe, WindowHandle window) override;
    void enable_dark_title_bar(const ToplevelWindow& window) override;
    void mark_window_owner(const ToplevelWindow& window) override;
    void shell_open(const std::string& path) override;
    // SHORTCUT_NAME in the Startup folder: a shell shortcut to the program,
    // started in the working directory given, with the program's own icon.
    std::unique_ptr<AutostartEntry> autostart_entry() override;
    // How long the user has given no input (GetLastInputInfo), or nothing
    // when the system can't say.
    std::optional<std::chrono::milliseconds> idle_time() override;

private:
    std::string startup_folder_;
};

namespace win32 {

// The icon drawn into a side x side 32-bit DIB (DrawIconEx), alpha kept,
// the mask applied for an icon without alpha. `icon` is an HICON; the caller
// keeps and destroys it. Throws std::runtime_error when GDI refuses.
Icon draw_icon(void* icon, int side);

inline constexpr const char* SHORTCUT_NAME = "Dayweave.lnk";

// The current user's Startup folder (not the one of all users); throws with a text.
std::string user_startup_folder();

// Creates or replaces the shell shortcut at `path`; throws with a text.
void write_shortcut(const std::string& path, const ShortcutFields& fields);

// The fields an existing shortcut file holds, read back through the shell.
ShortcutFields read_shortcut(const std::string& path);

}  // namespace win32
}  // namespace dayweave
