#include "common/diag.hpp"

#include <cstdio>
#include <mutex>

namespace dayweave {
namespace {

std::mutex& sink_mutex() {
    static auto* m = new std::mutex;  // never destroyed: daemon threads may log at exit
    return *m;
}

DiagSink& current_sink() {
    static auto* s = new DiagSink;
    return *s;
}

}  // namespace

void diag(std::string_view line) {
    std::lock_guard lock(sink_mutex());
    std::string text(line);
    if (current_sink()) {
        current_sink()(text);
        return;
    }
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

DiagSink set_diag_sink(DiagSink sink) {
    std::lock_guard lock(sink_mutex());
    DiagSink previous = std::move(current_sink());
    current_sink() = std::move(sink);
    return previous;
}

}  // namespace dayweave
