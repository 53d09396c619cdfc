#pragma once
// A scriptable stand-in for the desktop: tests set windows, processes, icons
// and failures, and read what was asked.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "platform/null/null_platform.hpp"

namespace dayweave {

// What a test leaves unset is the null backend's: no window, no process, no
// icon, an autostart entry in memory.
class FakePlatform : public NullPlatform {
public:
    // Scripted state. Each hook, when set, replaces the table lookup (or the
    // default action) below it; a hook may throw to script a failure.
    std::optional<ForegroundWindow> foreground;
    std::map<WindowHandle, std::int64_t> window_pids;
    std::map<std::int64_t, std::string> executables;
    std::map<std::string, RgbaImage> icons;  // by executable path
    // Time since the user's last input; nothing: the system can't say.
    std::optional<std::chrono::milliseconds> idle;

    std::function<std::optional<ForegroundWindow>()> on_foreground;
    std::function<std::int64_t(WindowHandle)> on_window_process_id;
    std::function<std::string(std::int64_t)> on_process_executable;
    std::function<void(const std::string& path)> on_shell_open;
    // Runs before the autostart entry is written; may throw to refuse it.
    std::function<void(const NullAutostart&)> on_write_autostart;

    // What was asked, in order ("foreground", "pid", "exe", "icons", "dark",
    // "open", "autostart", "autostart_write").
    std::vector<std::string> calls;
    std::vector<WindowHandle> icon_windows;  // the window of each app_icon_rgba32
    std::vector<std::string> opened;
    std::vector<std::string> dark_title_bars;
    std::vector<std::string> owned_windows;  // mark_window_owner, by Tk path
    std::vector<NullAutostart> autostart_writes;  // each write of the entry, refused ones too

    std::optional<ForegroundWindow> get_foreground_window() override;
    std::int64_t get_window_process_id(WindowHandle window) override;
    std::string get_process_executable(std::int64_t pid) override;
    std::optional<RgbaImage> app_icon_rgba32(const std::string& exe, WindowHandle window) override;
    std::optional<std::chrono::milliseconds> idle_time() override;
    void enable_dark_title_bar(const ToplevelWindow& window) override;
    void mark_window_owner(const ToplevelWindow& window) override;
    void shell_open(const std::string& path) override;
    std::unique_ptr<AutostartEntry> autostart_entry() override;

private:
    class RecordingEntry;
    void record(const std::string& call);
    std::mutex mutex_;
};

}  // namespace dayweave
