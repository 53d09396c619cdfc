#include "common/regular_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "common/system_error.hpp"

namespace dayweave {
namespace {

std::string refusal(const std::string& path, std::string_view subject, const std::string& reason) {
    if (subject.empty()) return path + ": " + reason;
    return std::string(subject) + " ist " + reason + ": " + path;
}

std::string too_large(const std::string& path, std::string_view subject, std::size_t max_bytes) {
    return refusal(path, subject, "größer als " + std::to_string(max_bytes / (1024 * 1024)) + " MB");
}

}  // namespace

std::string read_regular_file(const std::string& path, std::size_t max_bytes, struct stat* st,
                              std::string_view subject) {
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw_errno(path);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat own {};
    if (!st) st = &own;
    if (::fstat(fd, st) != 0) throw_errno(path);
    if (!S_ISREG(st->st_mode)) throw std::runtime_error(refusal(path, subject, "keine reguläre Datei"));
    if (static_cast<std::size_t>(st->st_size) > max_bytes)
        throw std::runtime_error(too_large(path, subject, max_bytes));
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(path);
        }
        content.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (content.size() > max_bytes) throw std::runtime_error(too_large(path, subject, max_bytes));
    }
    return content;
}

}  // namespace dayweave
