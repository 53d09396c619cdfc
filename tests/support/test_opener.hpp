#pragma once
// A default application for the files and folders the program opens,
// installed in the private session's own data and config folders, so that
// opening something reaches a real handler that only writes down what it got.
#include <optional>
#include <string>

namespace dayweave::testing {

class TestOpener {
public:
    // Installs the handler for plain text, JSON and folders; safe to do from
    // several tests at once, since each writes the same files by renaming.
    // Nothing outside a private session (tools/with-test-session.sh): the
    // real user's associations are never touched.
    static std::optional<TestOpener> install();

    // Waits up to `timeout_ms` for the handler to have been started on `path`
    // with no signal blocked (what an opened program must inherit).
    bool opened(const std::string& path, int timeout_ms = 5000) const;
    // The line the handler wrote for `path`, or nothing: "<blocked-signal mask> <path>".
    std::optional<std::string> line_for(const std::string& path) const;

    const std::string& record() const { return record_; }

private:
    explicit TestOpener(std::string record) : record_(std::move(record)) {}
    std::string record_;
};

}  // namespace dayweave::testing
