#pragma once
// A scriptable stand-in for the desktop: tests set windows, processes, icons
// and failures, and read what was asked.
#include <functional>
#include <map>
#include <mutex>

#include "platform/platform.hpp"

namespace dayweave {

class FakePlatform : public Platform {
public:
    // Scripted state. Each hook, when set, replaces the table lookup below it.
    std::optional<ForegroundWindow> foreground;
    std::map<WindowHandle, std::int64_t> window_pids;
    std::map<std::int64_t, std::string> executables;
    std::map<std::string, IconPair> icons;

    std::function<std::optional<ForegroundWindow>()> on_foreground;
    std::function<std::int64_t(WindowHandle)> on_window_process_id;
    std::function<std::string(std::int64_t)> on_process_executable;

    // What was asked, in order ("foreground", "pid", "exe", "icons", "dark", "open").
    std::vector<std::string> calls;
    std::vector<std::string> opened;
    std::vector<std::string> dark_title_bars;

    std::optional<ForegroundWindow> get_foreground_window() override;
    std::int64_t get_window_process_id(WindowHandle handle) override;
    std::string get_process_executable(std::int64_t pid) override;
    IconPair extract_first_icons(const std::string& path) override;
    std::vector<std::uint8_t> render_icon_32(const Icon& icon) override;
    void enable_dark_title_bar(const ToplevelWindow& window) override;
    void shell_open(const std::string& path) override;
    std::string user_startup_folder() override;
    void write_shortcut(const std::string& path, const std::string& target, const std::string& arguments,
                        const std::string& working_directory, const std::string& description) override;

    std::string startup_folder = "/tmp/fake-autostart";

private:
    void record(const std::string& call);
    std::mutex mutex_;
};

}  // namespace dayweave
