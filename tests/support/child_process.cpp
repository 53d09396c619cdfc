#include "support/child_process.hpp"

#include <chrono>

// What reads the child's output and asks after it; how a child starts, how
// its output is read and how it ends are each system's own (posix/, win32/).
namespace dayweave::testing {

std::optional<std::string> ChildProcess::read_line(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || eof_) return std::nullopt;
        fill(static_cast<int>(left.count()));
    }
}

std::string ChildProcess::read_all(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!eof_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        fill(static_cast<int>(left.count()));
    }
    std::string all = buffer_;
    buffer_.clear();
    return all;
}

bool ChildProcess::running() { return pid_ > 0 && !status_ && !wait(0); }

}  // namespace dayweave::testing
