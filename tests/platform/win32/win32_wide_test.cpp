// UTF-8 and UTF-16 at the seam, and Windows errors as errno.
#include "platform/win32/wide.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace dayweave::win32 {
namespace {

TEST(Win32WideTest, TextCrossesBothWaysUnchanged) {
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Dayweave", L"Dayweave"},
        {"Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00FC\u00DF" L"e"},
        {"\xE6\x97\xA5\xE8\xA8\x98", L"\u65E5\u8A18"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // beyond the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_wide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(to_utf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(Win32WideTest, BrokenTextBecomesReplacementCharacters) {
    EXPECT_EQ(to_wide("a\xFF" "b"), L"a\uFFFD" L"b");
    // A window title may hold a lone surrogate.
    EXPECT_EQ(to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"), "a\xEF\xBF\xBD" "b");
}

TEST(Win32WideTest, APathWithANulIsRefused) {
    EXPECT_EQ(wide_path("C:\\Temp\\x"), L"C:\\Temp\\x");
    try {
        wide_path(std::string("C:\\Temp\\x\0.txt", 14));
        FAIL() << "no refusal";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::invalid_argument);
    }
}

TEST(Win32WideTest, AWindowsErrorLeavesAsItsErrnoWithThePath) {
    try {
        throw_win32(2, "C:\\fehlt.txt");
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(std::string(e.what()).rfind("C:\\fehlt.txt: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace dayweave::win32
