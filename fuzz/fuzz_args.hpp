#pragma once
// The arguments every template fuzzer fills from: every kind of value, and the
// names the program's own templates use. tests/api/format_table.py holds the
// same set for the Python side of the differential fuzzer.
#include "api/json.hpp"

namespace dayweave::fuzz {

inline const Json& template_args() {
    static const Json args = {
        {"i", -42}, {"n", 1234567}, {"u", 18446744073709551615ULL}, {"m", INT64_MIN}, {"c", 955},
        {"f", 0.25}, {"g", -1234.5678}, {"h", 9.999999}, {"e", 1e-05}, {"z", -0.0}, {"b", true}, {"t", "äbc"},
        {"s", ""}, {"o", nullptr}, {"l", {1, "x"}}, {"d", {{"a", 1}}},
        {"issue_id", 4711}, {"time_decimal", 0.08333333333333333}, {"comment", "Grüße"}, {"query", "abc"},
        {"time_entry_id", "901"}, {"custom_field_activity", "development"}};
    return args;
}

}  // namespace dayweave::fuzz
