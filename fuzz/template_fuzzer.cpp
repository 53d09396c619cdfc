// Fuzzes the brace-format template parser: the input is a template, filled
// from a fixed set of arguments of every kind (the seeds name them).
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/brace_format.hpp"
#include "fuzz_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        dayweave::fill_template(text, dayweave::fuzz::template_args());
    } catch (const dayweave::TemplateError&) {
    }
    return 0;
}
