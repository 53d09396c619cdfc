#include "support/test_support.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/fs_path.hpp"
#include "platform/install_paths.hpp"

namespace dayweave::testing {

std::string native_path(std::string path) {
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    for (char& c : path)
        if (c == '/') c = separator;
    return path;
}

bool wait_for(const std::function<bool()>& cond, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string read_file(const std::string& path) {
    std::ifstream in(fs_path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
    out << content;
}

ScopedProgramFolder::ScopedProgramFolder(const std::string& folder) {
    install_paths::set_program_folder_for_assets(folder);
}

ScopedProgramFolder::~ScopedProgramFolder() { install_paths::set_program_folder_for_assets(""); }

TempHome::TempHome() : path_(make_temp_dir("dayweave-home")), home_(HOME_VARIABLE, path_) {}

TempHome::~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(fs_path(path_), ec);
}

struct DiagCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

DiagCapture::DiagCapture() : state_(std::make_shared<State>()) {
    auto state = state_;
    previous_ = set_diag_sink([state](const std::string& line) {
        std::lock_guard lock(state->mutex);
        state->lines.push_back(line);
    });
}

DiagCapture::~DiagCapture() { set_diag_sink(previous_); }

std::vector<std::string> DiagCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

size_t DiagCapture::count(const std::string& line) const {
    size_t n = 0;
    for (const auto& l : lines()) n += l == line;
    return n;
}

LocalTime FakeClock::now() {
    LocalTime t = now_;
    now_ += tick;
    return t;
}

void FakeClock::advance(double seconds) {
    now_ += std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
}

void FakeClock::sleep(double seconds) {
    sleeps.push_back(seconds);
    if (static_cast<int>(sleeps.size()) > sleeps_allowed) throw ClockStopped{};
    advance(seconds);
}

}  // namespace dayweave::testing
