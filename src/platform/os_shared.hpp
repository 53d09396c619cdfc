#pragma once
// What both halves of the OS layer say alike: the texts of a refused file.
#include <string>
#include <string_view>

namespace dayweave::os {

// "<subject> ist <reason>: <path>", or "<path>: <reason>" without a subject.
std::string file_refusal(const std::string& path, std::string_view subject, const std::string& reason);

}  // namespace dayweave::os
