#pragma once
// Failures of system calls as exceptions that carry errno's text.
#include <string>

namespace dayweave {

// Throws std::system_error for the current errno, its text led by `context`
// when one is given (a path, say).
[[noreturn]] void throw_errno(const std::string& context = {});
[[noreturn]] void throw_errno(int error, const std::string& context = {});

}  // namespace dayweave
