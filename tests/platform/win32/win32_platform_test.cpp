// The Win32 desktop backend against the real system (wine or Windows): the
// process behind a window, icons drawn with alpha or mask, shortcuts read
// back through the shell.
#include "platform/win32/win32_platform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <filesystem>

#include "platform/os.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"
#include "win32_test_support.hpp"

namespace dayweave {
namespace {

using win32::testing::TempFolder;

// A 32 x 32 icon made here: with straight-alpha pixels, or (alpha 0
// everywhere) an old-style icon whose mask leaves the left half transparent.
HICON make_icon(std::uint32_t bgra, bool with_alpha) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < 32 * 32; ++i) pixels[i] = with_alpha ? bgra : (bgra & 0x00FFFFFF);
    // Mask rows are padded to 16 bits; 1 is transparent.
    std::vector<std::uint16_t> mask_rows(32 * 2, 0);
    if (!with_alpha)
        for (int row = 0; row < 32; ++row) mask_rows[row * 2] = 0xFFFF;  // the left 16 pixels
    HBITMAP mask = ::CreateBitmap(32, 32, 1, 1, mask_rows.data());
    ICONINFO icon_info{TRUE, 0, 0, mask, color};
    HICON icon = ::CreateIconIndirect(&icon_info);
    ::DeleteObject(mask);
    ::DeleteObject(color);
    return icon;
}

TEST(Win32PlatformTest, TheProcessOfThisProgramHasItsExecutable) {
    Win32Platform platform;
    EXPECT_EQ(platform.get_process_executable(::GetCurrentProcessId()), os::executable_path());
    EXPECT_THROW(platform.get_process_executable(0), ProcessGoneError);
    EXPECT_THROW(platform.get_process_executable(0x7FFFFFF0), ProcessGoneError);  // no such process
    EXPECT_THROW(platform.get_window_process_id(0), ProcessGoneError);
}

TEST(Win32PlatformTest, AWindowOfOursNamesThisProcess) {
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Gr\u00FC\u00DF" L"e", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(window);
    Win32Platform platform;
    const auto handle = static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
    EXPECT_EQ(platform.get_window_process_id(handle), static_cast<std::int64_t>(::GetCurrentProcessId()));
    ::DestroyWindow(window);
    EXPECT_THROW(platform.get_window_process_id(handle), ProcessGoneError);
}

TEST(Win32PlatformTest, TheForegroundWindowComesWithItsTitle) {
    // Under wine a window just shown is the foreground (native X windows never are).
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Gr\u00FC\u00DF" L"e \U0001F600", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                    0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    ::SetForegroundWindow(window);
    Win32Platform platform;
    const std::optional<ForegroundWindow> foreground = platform.get_foreground_window();
    ::DestroyWindow(window);
    ASSERT_TRUE(foreground);
    EXPECT_EQ(foreground->handle, static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)));
    EXPECT_EQ(foreground->title, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
}

TEST(Win32PlatformTest, AnAlphaIconKeepsItsAlpha) {
    HICON icon = make_icon(0x80402010u, true);  // half-transparent, straight colours
    ASSERT_TRUE(icon);
    const Icon drawn = win32::draw_icon(icon, 32);
    ::DestroyIcon(icon);
    ASSERT_EQ(drawn.argb.size(), 32u * 32);
    const std::uint32_t p = drawn.argb[0];
    EXPECT_EQ(p >> 24, 0x80u);
    // Straight again after the drawing's premultiplication, give or take rounding.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x40, 1);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x20, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x10, 1);
    EXPECT_EQ(win32::rgba_of_icon_32(drawn).pixels[3], 0x80);
}

TEST(Win32PlatformTest, AnIconWithoutAlphaTakesItsMask) {
    HICON icon = make_icon(0x00336699u, false);
    ASSERT_TRUE(icon);
    const Icon drawn = win32::draw_icon(icon, 32);
    ::DestroyIcon(icon);
    EXPECT_EQ(drawn.argb[0], 0x00000000u);                   // left half: transparent
    EXPECT_EQ(drawn.argb[31], 0xFF336699u);                  // right half: opaque, as drawn
    EXPECT_EQ(drawn.argb[32 * 31 + 20], 0xFF336699u);
}

TEST(Win32PlatformTest, AnUnreadableExecutableIsAFailureNotAnIconlessOne) {
    TempFolder folder;
    Win32Platform platform;
    EXPECT_THROW(platform.app_icon_rgba32(folder.file("fehlt.exe"), 0), std::system_error);
    // A readable file without icons: none, and no failure.
    os::write_private_file(folder.file("leer.exe"), "MZ");
    EXPECT_FALSE(platform.app_icon_rgba32(folder.file("leer.exe"), 0));
}

// The entry in a Startup folder of the test's own: a shortcut to the program
// that reads back through the shell, with the program's icon and no arguments.
TEST(Win32PlatformTest, TheAutostartEntryIsAShortcutThatReadsBackAndIsReplaced) {
    TempFolder folder;
    Win32Platform platform(folder.path());
    const std::unique_ptr<AutostartEntry> entry = platform.autostart_entry();
    EXPECT_EQ(entry->place(), folder.file("Dayweave.lnk"));
    EXPECT_FALSE(entry->exists());
    const std::string target = os::executable_path();
    entry->write(target, folder.path(), "Startet den Dayweave automatisch.");
    EXPECT_TRUE(entry->exists());
    win32::ShortcutFields read = win32::read_shortcut(entry->place());
    EXPECT_EQ(read.target, target);
    EXPECT_EQ(read.arguments, "");
    EXPECT_EQ(read.working_directory, folder.path());
    EXPECT_EQ(read.description, "Startet den Dayweave automatisch.");
    EXPECT_EQ(read.icon_path, target);
    EXPECT_EQ(read.icon_index, 0);

    entry->write(target, folder.path(), "zweite");
    EXPECT_EQ(win32::read_shortcut(entry->place()).description, "zweite");
    EXPECT_FALSE(entry->remove());
    EXPECT_FALSE(entry->exists());
    EXPECT_THROW(Win32Platform(folder.file("fehlt")).autostart_entry()->write(target, folder.path(), "x"),
                 std::runtime_error);
}

TEST(Win32PlatformTest, TheStartupFolderIsTheUsersOwn) {
    const std::string startup = win32::user_startup_folder();
    std::string lower = startup;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Windows names it "Startup", wine "StartUp"; the all-users one lies under ProgramData.
    EXPECT_NE(lower.find("\\startup"), std::string::npos) << startup;
    EXPECT_EQ(lower.find("programdata"), std::string::npos) << startup;
    EXPECT_TRUE(std::filesystem::is_directory(win32::to_wide(startup)));
    EXPECT_EQ(Win32Platform().autostart_entry()->place(), startup + "\\Dayweave.lnk");
}

TEST(Win32PlatformTest, OpeningNothingSaysWhat) {
    TempFolder folder;
    Win32Platform platform;
    try {
        platform.shell_open(folder.file("fehlt.txt"));
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("'" + folder.file("fehlt.txt") + "' kann nicht geöffnet werden: ", 0),
                  0u)
            << e.what();
    }
}

TEST(Win32PlatformTest, IdleTimeIsKnown) {
    Win32Platform platform;
    const auto idle = platform.idle_time();
    ASSERT_TRUE(idle);
    EXPECT_GE(idle->count(), 0);
}

// A failure to open is told in our own words only: no box of the system's
// shows meanwhile (the call would wait for someone to close it). Any such
// box of this process is noted and closed, so the test can't hang on it.
TEST(Win32PlatformTest, OpeningFailsInOurWordsWithoutABoxOfTheSystems) {
    TempFolder folder;
    const std::string unassociated = folder.file("daten.dayweave-unbekannt");
    const HANDLE file = ::CreateFileW(win32::to_wide(unassociated).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    struct Watch {
        std::atomic<bool> stop{false};
        std::atomic<int> boxes{0};
    } watch;
    std::thread watcher([&watch] {
        while (!watch.stop) {
            ::EnumWindows(
                [](HWND window, LPARAM data) -> BOOL {
                    DWORD pid = 0;
                    ::GetWindowThreadProcessId(window, &pid);
                    wchar_t kind[16] = {};
                    ::GetClassNameW(window, kind, 16);
                    if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(window) &&
                        std::wstring(kind) == L"#32770") {
                        ++reinterpret_cast<Watch*>(data)->boxes;
                        ::PostMessageW(window, WM_CLOSE, 0, 0);
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&watch));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const struct {
        std::string path, reason;
    } cases[] = {
        {folder.file("fehlt.txt"), "Datei nicht gefunden"},
        {unassociated, "kein Programm zum Öffnen zugeordnet"},
    };
    Win32Platform platform;
    for (const auto& c : cases) {
        try {
            platform.shell_open(c.path);
            ADD_FAILURE() << "opened " << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.path + "' kann nicht geöffnet werden: " + c.reason);
        }
    }
    watch.stop = true;
    watcher.join();
    EXPECT_EQ(watch.boxes.load(), 0);
}

}  // namespace
}  // namespace dayweave
