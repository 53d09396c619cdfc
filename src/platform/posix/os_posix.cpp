// The OS layer on POSIX systems: UTF-8 names are the system's own bytes here,
// so they go to the calls as they are.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fs_path.hpp"
#include "common/system_error.hpp"
#include "platform/posix/posix_io.hpp"
#include "platform/os.hpp"
#include "platform/os_shared.hpp"

namespace dayweave::os {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

FileTime file_time(const timespec& ts) {
    return FileTime{seconds{ts.tv_sec} + nanoseconds{ts.tv_nsec}};
}

timespec timespec_of(FileTime t) {
    const auto since = t.time_since_epoch();
    const auto whole = floor<seconds>(since);
    return timespec{static_cast<time_t>(whole.count()), static_cast<long>((since - whole).count())};
}

sigset_t session_end_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

std::optional<std::string> find_home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return std::nullopt;
}

std::string home_folder() {
    if (std::optional<std::string> home = find_home_folder()) return *home;
    throw std::runtime_error("Kein Home-Verzeichnis gefunden");
}

std::string executable_path() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::system_error(ec, "/proc/self/exe");
    return utf8_path(exe);
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

void binary_standard_output() {}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv[i]; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

// The C library's conversions are the same on every system but for one name,
// which common/local_time keeps behind one function.
LocalTime to_local_time(SystemTime instant) { return dayweave::to_local_time(instant); }

LocalTime local_now() { return dayweave::local_now(); }

seconds utc_offset_at(LocalTime t) { return dayweave::utc_offset_at(t); }

// ---- Reading ----------------------------------------------------------------

ReadFile::ReadFile(ReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)), size_(other.size_),
      times_(other.times_) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
        times_ = other.times_;
    }
    return *this;
}

ReadFile::~ReadFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::size_t ReadFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw_errno(path_);
    }
}

ReadFile open_regular_file(const std::string& path, std::string_view subject) {
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw_errno(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        throw_errno(error, path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(file_refusal(path, subject, "keine reguläre Datei"));
    }
    // Reads of a regular file never wait anyway; the flag stays harmless.
    return ReadFile(fd, path, static_cast<std::uint64_t>(st.st_size),
                    FileTimes{file_time(st.st_atim), file_time(st.st_mtim)});
}

// ---- Writing ----------------------------------------------------------------

void create_private_folder(const std::string& path) {
    const fs::path folder = fs_path(path);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec) throw std::system_error(ec, utf8_path(folder.parent_path()));
    }
    if (::mkdir(path.c_str(), 0700) == 0) return;
    // Lost a race with another start: fine, as long as it is a folder.
    const int error = errno;
    if (error != EEXIST || !fs::is_directory(folder, ec)) throw_errno(error, path);
}

std::optional<std::string> close_folder_to_others(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool open_to_others = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0;
    const bool closed = open_to_others && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!closed) return std::nullopt;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return mode;
}

void write_private_file(const std::string& path, std::string_view content, const std::optional<FileTimes>& times) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) throw_errno(path);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(path.c_str());  // a later start must not keep half a file
        throw_errno(error, path);
    };
    // The umask may have taken bits the file needs: 0600 whatever it says.
    if (::fchmod(fd, 0600) != 0) fail(errno);
    if (const int error = write_all(fd, content)) fail(error);
    if (times) {
        const timespec ts[2] = {timespec_of(times->accessed), timespec_of(times->modified)};
        if (::futimens(fd, ts) != 0) fail(errno);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw_errno(error, path);
    }
}

void write_file(const std::string& path, std::string_view content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) throw_errno(path);
    if (const int error = write_all(fd, content)) {
        ::close(fd);
        throw_errno(error, path);
    }
    if (::close(fd) != 0) throw_errno(path);
}

bool remove_file(const std::string& path) {
    // unlink, not remove: a folder at the path is refused, never taken away.
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    throw_errno(path);
}

// ---- Libraries ----------------------------------------------------------------

std::optional<Library> load_library(const std::string& name) {
    if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    return std::nullopt;
}

void* find_symbol(Library library, const char* name) { return ::dlsym(library, name); }

// ---- Session end ----------------------------------------------------------------

void hold_session_end() {
    const sigset_t set = session_end_signals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_session_end() {
    const sigset_t set = session_end_signals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void watch_session_end(std::function<void()> on_end) {
    // sigwait takes a signal only while it is blocked, in every thread: the
    // caller has held them since before its first thread.
    std::thread([on_end = std::move(on_end)] {
        const sigset_t set = session_end_signals();
        for (;;) {
            int signal = 0;
            if (::sigwait(&set, &signal) == 0) on_end();
        }
    }).detach();
}

}  // namespace dayweave::os
