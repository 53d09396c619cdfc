#pragma once
// The brace-format mini-language of request templates: "{name}" and
// "{name:spec}" fields, "{{" and "}}" literals, and the standard format
// specification ([[fill]align][sign][#][0][width][grouping][.precision][type]).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/json.hpp"

namespace dayweave {

// A malformed template, or a specification that does not fit its value.
class TemplateError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fills every field of `text` from the members of `args` (an object), left to
// right. Gives nothing when a field names an argument that `args` lacks: the
// caller then keeps the whole text as written. Throws TemplateError for any
// other fault; the first fault from the left decides.
std::optional<std::string> fill_template(std::string_view text, const Json& args);

// One value through one format specification.
std::string format_value(const Json& value, std::string_view spec);

// The text a value takes in "{name}": texts as they are, integers in decimal,
// fractional numbers in their shortest round-trip form with a ".", anything
// else as JSON.
std::string plain_text(const Json& value);

// Shortest text that reads back as the same double; fixed notation with at
// least one digit after the "." for exponents -4 to 15, else d.ddde+XX.
std::string float_repr(double value);

}  // namespace dayweave
