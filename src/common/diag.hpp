#pragma once
// Diagnostic lines: German text on standard output, one whole line at a time
// so lines of different threads never interleave. Tests swap the sink.
#include <functional>
#include <string>
#include <string_view>

namespace dayweave {

using DiagSink = std::function<void(const std::string& line)>;

// Writes one line (a newline is added) to the current sink.
void diag(std::string_view line);

// Replaces the sink; returns the previous one. An empty sink restores stdout.
DiagSink set_diag_sink(DiagSink sink);

}  // namespace dayweave
