#include "support/test_support.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

// The fixtures' calls into the system, POSIX half.
namespace dayweave::testing {

std::string make_temp_dir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void make_special_file(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path + " failed");
}

void release_special_file(const std::string& path) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
}

bool link_to_endless_device(const std::string& path) {
    std::filesystem::create_symlink("/dev/zero", path);
    return true;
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

}  // namespace dayweave::testing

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
