#pragma once
// Reading a file that must be a plain file: a folder, a FIFO or a device is
// refused before a byte is read, so a read that gives nothing never passes
// for an empty file and a FIFO can't block the caller.
#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace dayweave {

// The whole content of the regular file at `path`; `st`, when given, gets its
// status (times, size). Throws std::system_error when it can't be opened or
// read, std::runtime_error naming the path when it is no regular file or
// grows past `max_bytes`: "<path>: keine reguläre Datei", or with a
// `subject` "<subject> ist keine reguläre Datei: <path>".
std::string read_regular_file(const std::string& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max(),
                              struct stat* st = nullptr, std::string_view subject = {});

}  // namespace dayweave
