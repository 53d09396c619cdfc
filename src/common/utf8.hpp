#pragma once
// UTF-8 as the program meets it: checked, decoded, cut and repaired in one place.
#include <cstddef>
#include <string>
#include <string_view>

namespace dayweave {

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when the
// bytes there are not one: a stray continuation byte, a cut-off sequence, an
// overlong form, a surrogate or a value beyond U+10FFFF.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

// Position of the first byte that is not well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s);

// Code points of well-formed UTF-8 (anything else becomes U+FFFD) and back.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
// Appends one code point (a valid one: below U+110000, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The first n characters (code points), never a split sequence.
std::string_view first_code_points(std::string_view s, std::size_t n);
// Characters (code points) of the text; a byte that is not well-formed UTF-8
// counts as one, as sanitize_utf8 would make it.
std::size_t code_point_count(std::string_view s);

// Latin-1 bytes (one character each) as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
// The text with every byte that is not well-formed UTF-8 replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
// The text with every NUL byte replaced by U+FFFD: text that comes counted
// (an X property, a file) may hold NUL, which C strings and Tcl would take
// for its end.
std::string replace_nul(std::string_view s);

// White space as Unicode counts it (U+00A0, U+2003, U+3000 and the others,
// the ASCII ones included) plus the four ASCII separators U+001C to U+001F,
// which Python's str.strip() also removes.
bool is_white_space(char32_t cp);
// The text without white space at either end; bytes that are not well-formed
// UTF-8 count as text.
std::string_view trim_white_space(std::string_view s);

}  // namespace dayweave
