#include "support/test_support.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/install_paths.hpp"

namespace dayweave::testing {

std::string make_temp_dir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool held_open(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string target = fs::weakly_canonical(path).string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        const std::string link = fs::read_symlink(entry.path(), link_ec).string();
        if (link == target || link == target + " (deleted)") return true;
    }
    return false;
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
}

ScopedProgramFolder::ScopedProgramFolder(const std::string& folder) {
    install_paths::set_program_folder_for_assets(folder);
}

ScopedProgramFolder::~ScopedProgramFolder() { install_paths::set_program_folder_for_assets(""); }

TempHome::TempHome() : path_(make_temp_dir("dayweave-home")), home_("HOME", path_) {}

TempHome::~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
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

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

namespace {

// A crash in a test prints where it happened before the process dies.
void print_crash(int sig) {
    void* frames[64];
    int n = backtrace(frames, 64);
    const char msg[] = "\n*** crash, backtrace:\n";
    (void)!write(2, msg, sizeof msg - 1);
    backtrace_symbols_fd(frames, n, 2);
    signal(sig, SIG_DFL);
    raise(sig);
}

const bool crash_handler_installed = [] {
    signal(SIGSEGV, print_crash);
    signal(SIGABRT, print_crash);
    return true;
}();

}  // namespace
