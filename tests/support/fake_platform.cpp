#include "support/fake_platform.hpp"

namespace dayweave {

void FakePlatform::record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls.push_back(call);
}

std::optional<ForegroundWindow> FakePlatform::get_foreground_window() {
    record("foreground");
    if (on_foreground) return on_foreground();
    return foreground;
}

std::int64_t FakePlatform::get_window_process_id(WindowHandle window) {
    record("pid");
    if (on_window_process_id) return on_window_process_id(window);
    auto it = window_pids.find(window);
    if (it == window_pids.end()) return NullPlatform::get_window_process_id(window);
    return it->second;
}

std::string FakePlatform::get_process_executable(std::int64_t pid) {
    record("exe");
    if (on_process_executable) return on_process_executable(pid);
    auto it = executables.find(pid);
    if (it == executables.end()) return NullPlatform::get_process_executable(pid);
    return it->second;
}

std::optional<RgbaImage> FakePlatform::app_icon_rgba32(const std::string& path, WindowHandle window) {
    record("icons");
    {
        std::lock_guard lock(mutex_);
        icon_windows.push_back(window);
    }
    auto it = icons.find(path);
    if (it == icons.end()) return NullPlatform::app_icon_rgba32(path, window);
    return it->second;
}

std::optional<std::chrono::milliseconds> FakePlatform::idle_time() { return idle; }

void FakePlatform::enable_dark_title_bar(const ToplevelWindow& window) {
    record("dark");
    dark_title_bars.push_back(window.path);
}

void FakePlatform::mark_window_owner(const ToplevelWindow& window) {
    record("owner");
    owned_windows.push_back(window.path);
}

void FakePlatform::shell_open(const std::string& path) {
    record("open");
    opened.push_back(path);
    if (on_shell_open) on_shell_open(path);
}

std::string FakePlatform::user_startup_folder() {
    record("startup");
    if (startup_folder.empty()) return NullPlatform::user_startup_folder();
    return startup_folder;
}

void FakePlatform::write_shortcut(const std::string& path, const std::string& target, const std::string& arguments,
                                  const std::string& working_directory, const std::string& description) {
    record("shortcut");
    Shortcut shortcut{path, target, arguments, working_directory, description};
    shortcuts.push_back(shortcut);
    if (on_write_shortcut) return on_write_shortcut(shortcut);
    NullPlatform::write_shortcut(path, target, arguments, working_directory, description);
}

}  // namespace dayweave
