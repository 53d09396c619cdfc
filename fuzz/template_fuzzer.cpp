// Fuzzes the brace-format template parser: the input is a template, filled
// from a fixed set of arguments of every kind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/brace_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const dayweave::Json args = {
        {"t", "Grüße"}, {"i", -42}, {"u", 18446744073709551615ULL}, {"f", 0.08333333333333333},
        {"z", 0.0}, {"b", true}, {"n", nullptr}, {"o", {{"a", 1}}}, {"l", {1, "x"}}};
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        dayweave::fill_template(text, args);
    } catch (const dayweave::TemplateError&) {
    }
    return 0;
}
