#include "platform/x11/compound_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf8.hpp"

namespace dayweave {
namespace {

#define FFFD "\xEF\xBF\xBD"

struct Case {
    const char* what;
    std::string compound_text;
    std::string utf8;
};

TEST(CompoundText, DecodesTheSetsXlibWrites) {
    const std::vector<Case> cases = {
        {"ascii", "Notizen", "Notizen"},
        {"latin-1 right half from the start", "M\xfcller \xa0\xff", "Müller \u00a0ÿ"},
        {"utf-8 segment", "Angebot M\xfcller \x1b%G\xe2\x80\x93\x1b%@ Notizen", "Angebot Müller – Notizen"},
        {"utf-8 segment to the end", "a\x1b%G\xc3\xa4\xf0\x9f\x98\x80", "aä😀"},
        {"iso 8859-2", "\x1b-B\xb1\xe6", "ąć"},
        {"iso 8859-5", "\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2", "Привет"},
        {"iso 8859-7", "\x1b-F\xe1\xe2\xe3", "αβγ"},
        {"iso 8859-15", "\x1b-b\xa4", "€"},
        {"back to latin-1", "\x1b-L\xbf\x1b-A\xe4", "Пä"},
        {"a designation outlives a utf-8 segment", "\x1b-L\xbf\x1b%G\xc3\xa4\x1b%@\xbf", "ПäП"},
        {"jis x 0208 right", "\x1b$)B\xc6\xfc\xcb\xdc", "日本"},
        {"jis x 0208 left, then ascii", "\x1b$(BF|K\\\x1b(B!", "日本!"},
        {"jis x 0208 short form", "\x1b$BF|\x1b(B.", "日."},
        {"space between double-byte characters", "\x1b$)B\xc6\xfc \xcb\xdc", "日 本"},
        {"gb 2312", "\x1b$)A\xd6\xd0\xce\xc4", "中文"},
        {"ks c 5601", "\x1b$)C\xc7\xd1", "한"},
        {"jis x 0201 katakana", "\x1b)I\xb1\xdf", "ｱﾟ"},
        {"jis x 0201 roman", "\x1b(J\\~a", "¥‾a"},
        {"extended segment koi8-r", std::string("\x1b%/1\x80\x89koi8-r\x02\xf0\xd2!"), "Пр!"},
        {"extended segment big5, name in capitals", std::string("\x1b%/2\x80\x89") + "BIG5-0\x02\xa4\xa4", "中"},
        {"direction marks", "\x9b" "2]abc\x9b]", "abc"},
        {"tab and newline", "a\tb\nc", "a\tb\nc"},
        {"return without utf-8", "a\x1b%@b", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(compound_text_to_utf8(c.compound_text), c.utf8) << c.what;
}

TEST(CompoundText, WhatCantBeReadBecomesTheReplacementAndTheRestIsKept) {
    const std::vector<Case> cases = {
        {"nul", std::string("a\0b", 3), "a" FFFD "b"},
        {"other controls", "a\x01\x7f\x85" "b", "a" FFFD FFFD FFFD "b"},
        {"broken utf-8 in its segment", "\x1b%Ga\xff\xc3\x1b%@b", "a" FFFD FFFD "b"},
        {"nul in a utf-8 segment", std::string("\x1b%Ga\0b", 6), "a" FFFD "b"},
        {"escape at the end", "abc\x1b", "abc" FFFD},
        {"escape without a final byte", "\x1b(\x01x", FFFD FFFD "x"},
        {"control sequence cut off", "a\x9b" "1", "a" FFFD},
        {"half a double-byte character at the end", "\x1b$)B\xc6\xfc\xc6", "日" FFFD},
        {"half a double-byte character before ascii", "\x1b$)B\xc6" "a", FFFD "a"},
        {"unknown 96-character set", "\x1b-Z\xe4x", FFFD "x"},
        {"unknown double-byte set, one per character", "\x1b$)Z\xc6\xfc\xcb\xdcx", FFFD FFFD "x"},
        {"positions outside a 94-character set", "\x1b)B\xa0\xc1\xff", FFFD "A" FFFD},
        {"beyond the katakana", "\x1b)I\xe0", FFFD},
        {"unassigned in iso 8859-3", "\x1b-C\xa5\xa1", FFFD "Ħ"},
        {"unassigned in jis x 0208", "\x1b$)B\xa9\xa1\xc6\xfc", FFFD "日"},
        {"unknown extended segment", std::string("\x1b%/1\x80\x85xyz\x02\x41x"), FFFD "x"},
        {"extended segment without its name's end", std::string("\x1b%/1\x80\x83xyzab"), FFFD "ab"},
        {"extended segment without length", "\x1b%/1a", FFFD "a"},
        {"extended segment cut off", std::string("\x1b%/1\x80\x90koi8-r\x02\xf0"), "П"},
        {"utf-8 extended segment with a surrogate", std::string("\x1b%/0\x80\x89utf-8\x02\xed\xa0\x80"),
         FFFD FFFD FFFD},
        {"extended segment of ucs-2 with nul", std::string("\x1b%/2\x80\x8fiso10646-1\x02\x00\x00\x00\x41", 21),
         FFFD "A"},
    };
    for (const Case& c : cases) EXPECT_EQ(compound_text_to_utf8(c.compound_text), c.utf8) << c.what;
}

// Whatever comes, the result is UTF-8 without NUL: pieces of escape
// sequences, segments and stray bytes in random order.
TEST(CompoundText, AnyInputGivesWellFormedUtf8) {
    const std::vector<std::string> pieces = {
        "\x1b", "(", ")", "-", "$", "%", "/", "G", "@", "B", "A", "C", "I", "J", "L", "Z", "0", "1", "2", "\x80",
        "\x83", "\x02", "\x9b", "]", "koi8-r", "big5-0", "utf-8", "iso10646-1", "a", " ", std::string(1, '\0'),
        "\xa1", "\xc6\xfc", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"};
    std::mt19937 random(20261221);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = std::uniform_int_distribution<int>(0, 24)(random); n > 0; --n)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        std::string utf8 = compound_text_to_utf8(text);
        ASSERT_EQ(first_invalid_utf8(utf8), std::string::npos) << ::testing::PrintToString(text);
        ASSERT_EQ(utf8.find('\0'), std::string::npos) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace dayweave
