// The Win32 backend's arithmetic and texts, which need no Windows: icon
// pixels out of a DIB, file times, the channel's names, shortcut fields and
// the error texts the backend writes itself.
#include "platform/win32/win32_pure.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace dayweave::win32 {
namespace {

using namespace std::chrono;

TEST(Win32ErrorTest, WindowsErrorsBecomeTheirErrno) {
    const struct {
        unsigned long code;
        std::errc expected;
    } cases[] = {
        {2, std::errc::no_such_file_or_directory},   // file not found
        {3, std::errc::no_such_file_or_directory},   // path not found
        {5, std::errc::permission_denied},           // access denied
        {80, std::errc::file_exists},                // CREATE_NEW on an existing file
        {183, std::errc::file_exists},               // CreateDirectory on an existing one
        {112, std::errc::no_space_on_device},
        {231, std::errc::device_or_resource_busy},   // all pipe instances busy
        {1460, std::errc::timed_out},
        {123456, std::errc::io_error},               // nothing known: a plain I/O error
    };
    for (const auto& c : cases)
        EXPECT_EQ(errno_of_win32_error(c.code), static_cast<int>(c.expected)) << "code " << c.code;
}

TEST(Win32FileTimeTest, TicksSince1601MeetTheUnixEpoch) {
    // 2024-01-01 00:00:00 UTC, as Windows counts it.
    constexpr std::uint64_t new_year_2024 = 133485408000000000ull;
    const auto expected = sys_days{2024y / January / 1};
    EXPECT_EQ(file_time_of_ticks(new_year_2024), expected);
    EXPECT_EQ(ticks_of_file_time(expected), new_year_2024);
    EXPECT_EQ(file_time_of_ticks(FILETIME_TICKS_TO_UNIX_EPOCH).time_since_epoch().count(), 0);

    // A tick is 100 ns: finer parts are cut, whole ticks survive the round trip.
    const auto fine = sys_time<nanoseconds>{expected.time_since_epoch() + nanoseconds{1234567}};
    EXPECT_EQ(ticks_of_file_time(fine), new_year_2024 + 12345);
    EXPECT_EQ(file_time_of_ticks(ticks_of_file_time(fine)).time_since_epoch() - expected.time_since_epoch(),
              nanoseconds{1234500});

    // Before 1970 the ticks are still counted, rounded down as well.
    const auto moon_landing = sys_days{1969y / July / 20} + 20h + 17min;
    EXPECT_EQ(file_time_of_ticks(ticks_of_file_time(moon_landing)), moon_landing);
    EXPECT_EQ(ticks_of_file_time(sys_time<nanoseconds>{nanoseconds{-150}}),
              static_cast<std::uint64_t>(FILETIME_TICKS_TO_UNIX_EPOCH - 2));
}

TEST(Win32IdleTest, TheTickCounterMayWrapBetweenInputAndNow) {
    EXPECT_EQ(idle_milliseconds(5000, 2000), 3000u);
    EXPECT_EQ(idle_milliseconds(4000, 4000), 0u);
    EXPECT_EQ(idle_milliseconds(5, 0xFFFFFFF0u), 21u);  // 49.7 days after boot
}

std::vector<std::uint8_t> bgra(std::initializer_list<std::uint8_t> bytes) { return bytes; }

TEST(Win32IconTest, AnAlphaIconLosesThePremultiplicationOfItsDrawing) {
    // Two pixels drawn onto transparent black: half-transparent orange, and nothing.
    const Icon icon = icon_from_dib(2, 1, bgra({16, 64, 128, 128, 0, 0, 0, 0}), nullptr);
    ASSERT_EQ(icon.argb.size(), 2u);
    EXPECT_EQ(icon.argb[0], 0x80FF8020u);  // straight: each colour doubled back
    EXPECT_EQ(icon.argb[1], 0x00000000u);
    // Full alpha is left as drawn; colours past the alpha are clamped.
    const Icon opaque = icon_from_dib(2, 1, bgra({1, 2, 3, 255, 200, 0, 0, 100}), nullptr);
    EXPECT_EQ(opaque.argb[0], 0xFF030201u);
    EXPECT_EQ(opaque.argb[1], 0x640000FFu);
}

TEST(Win32IconTest, AnIconWithoutAlphaTakesItsMask) {
    // No alpha anywhere: the drawn mask is white where the icon is transparent.
    const auto color = bgra({10, 20, 30, 0, 40, 50, 60, 0, 0, 0, 0, 0});
    const auto mask = bgra({0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255, 0});
    const Icon icon = icon_from_dib(3, 1, color, &mask);
    EXPECT_EQ(icon.argb[0], 0xFF1E140Au);  // opaque, colour kept
    EXPECT_EQ(icon.argb[1], 0x00000000u);  // transparent (an inverting pixel too)
    EXPECT_EQ(icon.argb[2], 0x00000000u);
    // Without a mask every pixel is opaque.
    const Icon unmasked = icon_from_dib(3, 1, color, nullptr);
    EXPECT_EQ(unmasked.argb[1], 0xFF3C3228u);
    EXPECT_EQ(unmasked.argb[2], 0xFF000000u);
}

TEST(Win32IconTest, PixelsThatDontFitTheSizeAreRefused) {
    const auto four = bgra({1, 2, 3, 4});
    const auto eight = bgra({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_THROW(icon_from_dib(2, 1, four, nullptr), std::runtime_error);
    EXPECT_THROW(icon_from_dib(0, 0, {}, nullptr), std::runtime_error);
    EXPECT_THROW(icon_from_dib(1, 1, four, &eight), std::runtime_error);
}

TEST(Win32IconTest, The32PixelIconLeavesAsRedGreenBlueAlpha) {
    Icon icon{32, 32, std::vector<std::uint32_t>(32 * 32, 0)};
    icon.argb[0] = 0x80112233u;
    icon.argb[32 * 32 - 1] = 0xFF445566u;
    const RgbaImage out = rgba_of_icon_32(icon);
    EXPECT_EQ(out.width, 32);
    EXPECT_EQ(out.height, 32);
    ASSERT_EQ(out.pixels.size(), 32u * 32 * 4);
    EXPECT_EQ((std::vector<std::uint8_t>(out.pixels.begin(), out.pixels.begin() + 4)), bgra({0x11, 0x22, 0x33, 0x80}));
    EXPECT_EQ((std::vector<std::uint8_t>(out.pixels.end() - 4, out.pixels.end())), bgra({0x44, 0x55, 0x66, 0xFF}));
    EXPECT_THROW(rgba_of_icon_32(Icon{16, 16, std::vector<std::uint32_t>(256)}), std::runtime_error);
    EXPECT_THROW(rgba_of_icon_32(Icon{32, 32, {}}), std::runtime_error);
}

TEST(Win32IconTest, TrayPixelsSwapRedAndBlue) {
    EXPECT_EQ(bgra_of_rgba(bgra({1, 2, 3, 4, 5, 6, 7, 8})), bgra({3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(Win32ChannelNameTest, OneNamePerChannelSessionAndUser) {
    const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::string base = channel_base_name("Dayweave", 2, sid);
    EXPECT_EQ(base, "Dayweave-2-" + sid);
    EXPECT_EQ(channel_pipe_name(base), "\\\\.\\pipe\\Dayweave-2-" + sid);
    EXPECT_EQ(channel_mutex_name(base), "Local\\Dayweave-2-" + sid);
    EXPECT_NE(channel_base_name("Dayweave", 3, sid), base);
    EXPECT_NE(channel_base_name("Dayweave", 2, "S-1-5-21-1-2-3-1002"), base);
    EXPECT_NE(channel_base_name("Probe-7", 2, sid), base);
    EXPECT_EQ(owner_only_sddl(sid), "D:P(A;;GA;;;" + sid + ")");
}

TEST(Win32ShortcutTest, TheFieldsAreTakenAsGivenWithTheProgramsIcon) {
    const ShortcutFields f = shortcut_fields("C:\\Programme\\Dayweave\\dayweave_app.exe", "\"C:\\Arbeit\\dayweave_app\"",
                                             "C:\\Arbeit", "Startet den Dayweave automatisch.");
    EXPECT_EQ(f.target, "C:\\Programme\\Dayweave\\dayweave_app.exe");
    EXPECT_EQ(f.arguments, "\"C:\\Arbeit\\dayweave_app\"");
    EXPECT_EQ(f.working_directory, "C:\\Arbeit");
    EXPECT_EQ(f.description, "Startet den Dayweave automatisch.");
    EXPECT_EQ(f.icon_path, f.target);
    EXPECT_EQ(f.icon_index, 0);
}

TEST(Win32ShortcutTest, FieldsTheShellWouldCutAreRefused) {
    const std::string longest = "C:\\" + std::string(256, 'a');  // 259 units: the most MAX_PATH holds
    EXPECT_NO_THROW(shortcut_fields(longest, "", "", ""));
    EXPECT_THROW(shortcut_fields(longest + "a", "", "", ""), std::runtime_error);
    EXPECT_THROW(shortcut_fields("C:\\x.exe", "", longest + "a", ""), std::runtime_error);
    EXPECT_THROW(shortcut_fields("C:\\x.exe", std::string(1024, 'a'), "", ""), std::runtime_error);
    EXPECT_NO_THROW(shortcut_fields("C:\\x.exe", std::string(1023, 'a'), "", std::string(1023, 'b')));
    EXPECT_THROW(shortcut_fields("", "", "", ""), std::runtime_error);
    // Counted as the shell counts, in UTF-16 units.
    EXPECT_EQ(utf16_length("Grüße"), 5u);
    EXPECT_EQ(utf16_length("\xF0\x9F\x98\x80"), 2u);  // one emoji, a surrogate pair
    // 511 emoji are 1022 units, though 2044 bytes; 512 are one unit too many.
    std::string emoji;
    for (int i = 0; i < 511; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_NO_THROW(shortcut_fields("C:\\x.exe", "", "", emoji));
    EXPECT_THROW(shortcut_fields("C:\\x.exe", "", "", emoji + "\xF0\x9F\x98\x80"), std::runtime_error);
}

TEST(Win32ShellOpenTest, ShellExecutesCodesGetOurOwnTexts) {
    EXPECT_EQ(shell_execute_error_text(2, "C:\\a.txt"), "'C:\\a.txt' kann nicht geöffnet werden: Datei nicht gefunden");
    EXPECT_NE(shell_execute_error_text(31, "x").find("kein Programm zum Öffnen zugeordnet"), std::string::npos);
    EXPECT_NE(shell_execute_error_text(5, "x").find("Zugriff verweigert"), std::string::npos);
    EXPECT_NE(shell_execute_error_text(17, "x").find("Fehler 17"), std::string::npos);
}

TEST(Win32TrayTest, MenuLabelsKeepTheirAmpersands) {
    EXPECT_EQ(menu_label("Anzeigen"), "Anzeigen");
    EXPECT_EQ(menu_label("Zeit & Aufgaben"), "Zeit && Aufgaben");
}

TEST(Win32TrayTest, TheTooltipIsCutBetweenCharacters) {
    EXPECT_EQ(fit_tooltip(u"Dayweave", 127), u"Dayweave");
    EXPECT_EQ(fit_tooltip(u"Dayweave", 3), u"Day");
    // An emoji whose second half would not fit goes whole.
    EXPECT_EQ(fit_tooltip(u"ab\U0001F600", 3), u"ab");
    EXPECT_EQ(fit_tooltip(u"ab\U0001F600", 4), u"ab\U0001F600");
}

}  // namespace
}  // namespace dayweave::win32
