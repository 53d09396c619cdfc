#pragma once
// Failures of system calls as exceptions that carry errno's text, and the
// few system calls and lookups more than one layer makes.
#include <optional>
#include <string>
#include <string_view>

namespace dayweave {

// Throws std::system_error for the current errno, its text led by `context`
// when one is given (a path, say).
[[noreturn]] void throw_errno(const std::string& context = {});
[[noreturn]] void throw_errno(int error, const std::string& context = {});

// Writes all of `data` to `fd`, again after an interrupted write; 0, or the
// errno of the write that failed.
int write_all(int fd, std::string_view data);

// The user's home folder: $HOME when set and not empty, else the password
// entry's (as it stands there); nothing when neither is known.
std::optional<std::string> user_home_folder();

}  // namespace dayweave
