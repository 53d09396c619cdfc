#pragma once
// Descriptor-level helpers the POSIX halves of the platform share.
#include <string_view>

namespace dayweave {

// Writes all of `data` to `fd`, again after an interrupted write; 0, or the
// errno of the write that failed.
int write_all(int fd, std::string_view data);

}  // namespace dayweave
