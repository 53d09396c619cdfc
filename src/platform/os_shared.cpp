// The OS layer's operations that need nothing of a system beyond the other
// operations: each half opens and writes files its own way, reading whole and
// copying go the same way on both.
#include "platform/os_shared.hpp"

#include <limits>
#include <stdexcept>

#include "platform/os.hpp"

namespace dayweave::os {
namespace {

[[noreturn]] void refuse_size(const std::string& path, std::string_view subject, std::size_t max_bytes) {
    throw std::runtime_error(
        file_refusal(path, subject, "größer als " + std::to_string(max_bytes / (1024 * 1024)) + " MB"));
}

}  // namespace

std::string file_refusal(const std::string& path, std::string_view subject, const std::string& reason) {
    if (subject.empty()) return path + ": " + reason;
    return std::string(subject) + " ist " + reason + ": " + path;
}

std::string read_regular_file(const std::string& path, std::size_t max_bytes, std::string_view subject,
                              FileTimes* times) {
    ReadFile file = open_regular_file(path, subject);
    if (file.size() > max_bytes) refuse_size(path, subject, max_bytes);
    if (times) *times = file.times();
    std::string content;
    char buffer[65536];
    while (const std::size_t n = file.read(buffer, sizeof buffer)) {
        content.append(buffer, n);
        // The file may grow while it is read.
        if (content.size() > max_bytes) refuse_size(path, subject, max_bytes);
    }
    return content;
}

void copy_file_with_times(const std::string& from, const std::string& to) {
    FileTimes times{};
    const std::string content = read_regular_file(from, std::numeric_limits<std::size_t>::max(), {}, &times);
    write_private_file(to, content, times);
}

}  // namespace dayweave::os
