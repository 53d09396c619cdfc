#pragma once
// A child process with pipes on its standard streams, for tests that start
// the real program, wish or an X server.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dayweave::testing {

class ChildProcess {
public:
    // `env` entries override (or, with an empty optional, remove) variables.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::map<std::string, std::optional<std::string>>& env = {},
                 const std::string& working_dir = {});
    ~ChildProcess();  // kills a child that still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void write_stdin(const std::string& text);
    void close_stdin();
    // Next line of standard output (without the newline), or nothing after timeout.
    std::optional<std::string> read_line(int timeout_ms);
    // Everything printed so far and until the child closes stdout (or timeout).
    std::string read_all(int timeout_ms);
    // Exit status, or nothing when it did not end in time. -signal for a kill.
    std::optional<int> wait(int timeout_ms);
    // POSIX: sends the signal; Windows: ends the process, and wait() then
    // gives -sig as for a kill.
    void signal(int sig);
    bool running();

private:
    bool fill(int timeout_ms);
    pid_t pid_ = -1;
    // Descriptors on POSIX, HANDLEs on Windows.
    std::intptr_t in_ = -1, out_ = -1;
    std::intptr_t process_ = -1;  // Windows: the process's handle
    struct PendingRead;           // Windows: the read on stdout in flight
    std::unique_ptr<PendingRead> pending_;
    std::string buffer_;
    bool eof_ = false;
    std::optional<int> status_;
};

}  // namespace dayweave::testing
