#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dayweave {
namespace {

TEST(Utf8WhiteSpace, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b \t\r\n", "a b"},
        {"\u00a0Werkzeug\u00a0", "Werkzeug"},
        {"\u2003\u3000Editor\u2000\u200a", "Editor"},
        {"\u1680\u2028\u2029\u202f\u205f\u0085x\x1c\x1f", "x"},
        {"a\u00a0b", "a\u00a0b"},               // inside: kept
        {"\u3000\u2003 ", ""},
        {"", ""},
        {"\u200bx\ufeff", "\u200bx\ufeff"},    // zero width space and BOM are not white space
        {"\u00e4\u3000", "\u00e4"},              // a two-byte letter before a three-byte space
        {" \xff ", "\xff"},                     // a broken byte counts as text
        {"\xa0x", "\xa0x"},                     // a lone continuation byte is no U+00A0
        {"x\xe3\x80", "x\xe3\x80"},             // a cut-off U+3000 is no space
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(Utf8WhiteSpace, WhiteSpaceIsTheUnicodeSetPlusTheAsciiSeparators) {
    for (char32_t cp : {0x09, 0x0d, 0x1c, 0x1f, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x200a, 0x2028, 0x2029, 0x202f,
                        0x205f, 0x3000})
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    for (char32_t cp : {0x08, 0x0e, 0x21, 0x84, 0xa1, 0x180e, 0x200b, 0x2060, 0xfeff, 0x3001})
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(Utf8, CodePointsAreAppendedInTheirShortestForm) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'A', "A"}, {0x7f, "\x7f"}, {0x80, "\xc2\x80"}, {0x7ff, "\xdf\xbf"}, {0x800, "\xe0\xa0\x80"},
        {0xffff, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"}, {0x10ffff, "\xf4\x8f\xbf\xbf"}};
    for (const auto& [cp, utf8] : cases) {
        std::string out = "x";
        append_utf8(out, cp);
        EXPECT_EQ(out, "x" + utf8) << std::hex << static_cast<unsigned>(cp);
    }
}

TEST(Utf8, NulBecomesTheReplacementAndNothingElseChanges) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("a\0b", 3), "a\xEF\xBF\xBD" "b"},
        {std::string("\0\0", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ä\xff", "ä\xff"},  // only NUL: broken bytes are sanitize_utf8's business
        {"", ""},
    };
    for (const auto& [text, replaced] : cases) EXPECT_EQ(replace_nul(text), replaced);
}

}  // namespace
}  // namespace dayweave
