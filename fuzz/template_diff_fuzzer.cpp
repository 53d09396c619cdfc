// Differential fuzzer: every template goes through the program and through
// Python's str.format (tests/api/format_table.py --serve, the program's rules
// around it); any difference in text, in "kept as written" or in failing
// aborts with both answers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "api/brace_format.hpp"
#include "common/utf8.hpp"
#include "fuzz_args.hpp"

namespace {

struct Oracle {
    FILE* to = nullptr;
    FILE* from = nullptr;

    Oracle() {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            const std::string script = std::string(DAYWEAVE_SOURCE_DIR) + "/tests/api/format_table.py";
            ::execlp("python3", "python3", script.c_str(), "--serve", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to = ::fdopen(in[1], "w");
        from = ::fdopen(out[0], "r");
        dayweave::Json python_args = dayweave::parse_json(line());
        if (python_args != dayweave::fuzz::template_args()) {
            std::fprintf(stderr, "the oracle's arguments differ from fuzz_args.hpp\n");
            std::abort();
        }
    }
    std::string line() {
        std::string text;
        for (int c; (c = std::fgetc(from)) != EOF && c != '\n';) text.push_back(static_cast<char>(c));
        if (text.empty()) std::abort();
        return text;
    }
    dayweave::Json ask(const std::string& temp) {
        std::string request = dayweave::Json(temp).dump() + "\n";
        std::fwrite(request.data(), 1, request.size(), to);
        std::fflush(to);
        return dayweave::parse_json(line());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // Python compares characters, and a JSON text carries no broken UTF-8.
    if (dayweave::first_invalid_utf8(text) != std::string::npos) return 0;
    static Oracle oracle;
    dayweave::Json expected = oracle.ask(text);
    dayweave::Json got;
    try {
        std::optional<std::string> filled = dayweave::fill_template(text, dayweave::fuzz::template_args());
        got = filled ? dayweave::Json{{"text", *filled}} : dayweave::Json{{"kept", true}};
    } catch (const dayweave::TemplateError& e) {
        got = dayweave::Json{{"error", e.what()}};
    }
    bool same = expected.contains("error") ? got.contains("error") : expected == got;
    if (!same) {
        std::fprintf(stderr, "template %s\nPython  %s\nprogram %s\n", dayweave::Json(text).dump().c_str(),
                     expected.dump().c_str(), got.dump().c_str());
        std::abort();
    }
    return 0;
}
