// The Windows tray icon's thread and window: clicks on the icon become the
// default item's action on the caller's side, Explorer's restart adds the
// icon again, and stopping takes the window away.
#include "platform/win32/win32_tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "platform/win32/windows_api.hpp"
#include <shellapi.h>

namespace dayweave {
namespace {

constexpr UINT ICON_EVENT = WM_APP + 1;  // the tray window's callback message

struct Posted {
    std::mutex mutex;
    std::vector<std::function<void()>> work;
    TrayPost post() {
        return [this](std::function<void()> f) {
            std::lock_guard<std::mutex> guard(mutex);
            work.push_back(std::move(f));
        };
    }
    // Runs what was posted, as the GUI thread would.
    void run() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> guard(mutex);
            now.swap(work);
        }
        for (auto& f : now) f();
    }
};

RgbaImage blue_square() {
    RgbaImage image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i + 2] = 255;
        image.pixels[i + 3] = 255;
    }
    return image;
}

HWND tray_window(const wchar_t* name) { return ::FindWindowW(L"DayweaveTrayWindow", name); }

TEST(Win32TrayIconTest, AClickOnTheIconRunsTheDefaultItem) {
    Posted posted;
    int shown = 0, ended = 0;
    Win32Tray tray("Dayweave-Test-Klick", blue_square(), "Dayweave",
                   {{"Anzeigen", [&] { ++shown; }, true}, {"Beenden", [&] { ++ended; }, false}}, posted.post(), {});
    HWND window = tray_window(L"Dayweave-Test-Klick");
    ASSERT_TRUE(window);
    // A shell that speaks version 4 sends NIN_SELECT, an older one the
    // button's release; the icon answers the one its shell speaks.
    ::SendMessageW(window, ICON_EVENT, 0, MAKELPARAM(NIN_SELECT, 1));
    ::SendMessageW(window, ICON_EVENT, 0, WM_LBUTTONUP);
    // A mouse move or a press alone does nothing.
    ::SendMessageW(window, ICON_EVENT, 0, MAKELPARAM(WM_MOUSEMOVE, 1));
    ::SendMessageW(window, ICON_EVENT, 0, WM_LBUTTONDOWN);
    EXPECT_EQ(shown, 0);  // nothing runs on the tray's thread
    posted.run();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ended, 0);
}

// The pop-up menu on the screen, once the tray's thread has opened it.
HWND wait_for_menu() {
    for (int i = 0; i < 250; ++i) {
        if (HWND menu = ::FindWindowW(L"#32768", nullptr); menu && ::IsWindowVisible(menu)) return menu;
        ::Sleep(20);
    }
    return nullptr;
}

TEST(Win32TrayIconTest, TheMenuRunsTheChosenItem) {
    Posted posted;
    int shown = 0, ended = 0;
    Win32Tray tray("Dayweave-Test-Menue", blue_square(), "Dayweave",
                   {{"Anzeigen", [&] { ++shown; }, true}, {"Beenden", [&] { ++ended; }, false}}, posted.post(), {});
    HWND window = tray_window(L"Dayweave-Test-Menue");
    ASSERT_TRUE(window);
    // Posted, not sent: the menu's loop runs on the tray's thread and waits.
    // Both forms of a right click, as with the left one.
    ::PostMessageW(window, ICON_EVENT, MAKEWPARAM(20, 20), MAKELPARAM(WM_CONTEXTMENU, 1));
    ::PostMessageW(window, ICON_EVENT, 0, WM_RBUTTONUP);
    HWND menu = wait_for_menu();
    ASSERT_TRUE(menu);
    // The second item, "Beenden".
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) {
        ::PostMessageW(menu, WM_KEYDOWN, key, 0);
        ::PostMessageW(menu, WM_KEYUP, key, 0);
    }
    for (int i = 0; i < 250 && ::IsWindowVisible(menu); ++i) ::Sleep(20);
    ::Sleep(100);
    posted.run();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(shown, 0);
}

TEST(Win32TrayIconTest, ExplorersRestartAddsTheIconAgain) {
    Posted posted;
    std::vector<bool> changes;
    Win32Tray tray("Dayweave-Test-Explorer", blue_square(), "Dayweave", {{"Anzeigen", [] {}, true}}, posted.post(),
                   [&](bool present) { changes.push_back(present); });
    HWND window = tray_window(L"Dayweave-Test-Explorer");
    ASSERT_TRUE(window);
    const bool at_start = tray.host_present();
    ::SendMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    // Wherever a notification area takes the icon, it has it again now.
    EXPECT_EQ(tray.host_present(), at_start);
    posted.run();
    if (at_start) {
        EXPECT_EQ(changes, std::vector<bool>{true});
    }
}

TEST(Win32TrayIconTest, StoppingTakesTheWindowAwayAndMayBeRepeated) {
    Posted posted;
    auto tray = std::make_unique<Win32Tray>("Dayweave-Test-Stopp", blue_square(), "Dayweave",
                                            std::vector<TrayMenuItem>{}, posted.post(), nullptr);
    ASSERT_TRUE(tray_window(L"Dayweave-Test-Stopp"));
    tray->stop();
    EXPECT_FALSE(tray_window(L"Dayweave-Test-Stopp"));
    EXPECT_FALSE(tray->host_present());
    tray->stop();
    tray.reset();  // and the destructor once more
}

// The tray's picture as an icon: its mask is clear, since a set bit there
// would let the desktop show through. Bitmaps with every bit set are made
// and freed first, so that memory a mask is not given is likely not zero.
TEST(Win32TrayIconTest, TheIconsMaskIsClear) {
    const struct {
        int width, height;
    } sizes[] = {{16, 16}, {17, 5}, {64, 64}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const std::vector<std::uint8_t> ones(static_cast<std::size_t>((size.width + 15) / 16 * 2 * size.height), 0xFF);
        for (int i = 0; i < 32; ++i) ::DeleteObject(::CreateBitmap(size.width, size.height, 1, 1, ones.data()));
        RgbaImage image{size.width, size.height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(size.width * size.height * 4), 200)};
        const HICON icon = win32::icon_of_image(image);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP mask{};
        ASSERT_NE(::GetObjectW(info.hbmMask, sizeof mask, &mask), 0);
        EXPECT_EQ(mask.bmWidth, size.width);
        EXPECT_EQ(mask.bmHeight, size.height);
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(mask.bmWidthBytes * mask.bmHeight), 0xAB);
        EXPECT_EQ(::GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data()),
                  static_cast<LONG>(bits.size()));
        EXPECT_EQ(static_cast<std::size_t>(std::count(bits.begin(), bits.end(), 0)), bits.size());
        ::DeleteObject(info.hbmMask);
        ::DeleteObject(info.hbmColor);
        ::DestroyIcon(icon);
    }
    EXPECT_EQ(win32::icon_of_image(RgbaImage{}), nullptr);
}

}  // namespace
}  // namespace dayweave
