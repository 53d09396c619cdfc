#pragma once
#include <cstddef>
#include <string_view>

namespace dayweave {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when the
// bytes there are not one: a stray continuation byte, a cut-off sequence, an
// overlong form, a surrogate or a value beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// Position of the first byte that is not well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s);

}  // namespace dayweave
