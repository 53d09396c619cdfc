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

std::int64_t FakePlatform::get_window_process_id(WindowHandle handle) {
    record("pid");
    if (on_window_process_id) return on_window_process_id(handle);
    auto it = window_pids.find(handle);
    if (it == window_pids.end()) throw process_gone("Fenster ohne Prozess");
    return it->second;
}

std::string FakePlatform::get_process_executable(std::int64_t pid) {
    record("exe");
    if (on_process_executable) return on_process_executable(pid);
    auto it = executables.find(pid);
    if (it == executables.end()) throw process_gone("Prozess " + std::to_string(pid) + " existiert nicht");
    return it->second;
}

IconPair FakePlatform::extract_first_icons(const std::string& path) {
    record("icons");
    auto it = icons.find(path);
    return it == icons.end() ? IconPair{} : it->second;
}

std::vector<std::uint8_t> FakePlatform::render_icon_32(const Icon& icon) {
    std::vector<std::uint8_t> out(32 * 32 * 4, 0);
    for (int y = 0; y < 32 && y < icon.height; ++y)
        for (int x = 0; x < 32 && x < icon.width; ++x) {
            std::uint32_t p = icon.argb[static_cast<size_t>(y * icon.width + x)];
            std::uint8_t* o = &out[static_cast<size_t>((y * 32 + x) * 4)];
            o[0] = p & 0xff;
            o[1] = (p >> 8) & 0xff;
            o[2] = (p >> 16) & 0xff;
            o[3] = (p >> 24) & 0xff;
        }
    return out;
}

void FakePlatform::enable_dark_title_bar(const ToplevelWindow& window) {
    record("dark");
    dark_title_bars.push_back(window.path);
}

void FakePlatform::shell_open(const std::string& path) {
    record("open");
    opened.push_back(path);
}

std::string FakePlatform::user_startup_folder() { return startup_folder; }

void FakePlatform::write_shortcut(const std::string&, const std::string&, const std::string&,
                                  const std::string&, const std::string&) {
    record("shortcut");
}

}  // namespace dayweave
