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

// The null backend's entry, with each write seen and perhaps refused first.
class FakePlatform::RecordingEntry final : public AutostartEntry {
public:
    RecordingEntry(FakePlatform& owner, std::unique_ptr<AutostartEntry> entry)
        : owner_(owner), entry_(std::move(entry)) {}
    std::string place() const override { return entry_->place(); }
    bool exists() override { return entry_->exists(); }
    void write(const std::string& program, const std::string& working_directory,
               const std::string& description) override {
        owner_.record("autostart_write");
        const NullAutostart written{program, working_directory, description};
        owner_.autostart_writes.push_back(written);
        if (owner_.on_write_autostart) owner_.on_write_autostart(written);
        entry_->write(program, working_directory, description);
    }
    std::error_code remove() override { return entry_->remove(); }

private:
    FakePlatform& owner_;
    std::unique_ptr<AutostartEntry> entry_;
};

std::unique_ptr<AutostartEntry> FakePlatform::autostart_entry() {
    record("autostart");
    return std::make_unique<RecordingEntry>(*this, NullPlatform::autostart_entry());
}

}  // namespace dayweave
