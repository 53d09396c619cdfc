#pragma once
// UTF-8 inside the program, UTF-16 at every Win32 call: the one place that
// converts between them.
#include <string>
#include <string_view>

namespace dayweave::win32 {

// Bytes that are not well-formed UTF-8 become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates (window titles may hold them) become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// A path for a wide call. A NUL inside it would make the call name a
// shorter path, so it is refused (std::system_error, EINVAL).
std::wstring wide_path(std::string_view utf8);

// std::system_error for a Windows error code (GetLastError), its errno
// counterpart as the error and `context` (a path) in front of its text.
[[noreturn]] void throw_win32(unsigned long code, const std::string& context = {});
[[noreturn]] void throw_last_error(const std::string& context = {});

}  // namespace dayweave::win32
