#include "support/posted_menu.hpp"

#include <chrono>
#include <string_view>

#include "platform/win32/windows_api.hpp"

// Windows: a posted menu is a window of class "#32768" of this thread, shown
// by TrackPopupMenu, which returns once the menu is closed.
namespace dayweave::testing {
namespace {

BOOL CALLBACK find_menu(HWND window, LPARAM found) {
    wchar_t name[16] = {};
    if (!::IsWindowVisible(window) || ::GetClassNameW(window, name, 16) == 0 || std::wstring_view(name) != L"#32768")
        return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

bool menu_shown() {
    bool found = false;
    ::EnumThreadWindows(::GetCurrentThreadId(), find_menu, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

bool posts_menu(tk::Interp& ui, const std::string& menu, const std::function<void()>& post) {
    bool seen = false;
    tk::TimerId timer = 0;
    // A menu loop that never shows its window is ended too, so the test
    // fails rather than waits for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::function<void()> look = [&] {
        timer = 0;
        seen = menu_shown();
        if (seen || std::chrono::steady_clock::now() > deadline) {
            ::EndMenu();
            return;
        }
        timer = ui.after(10, look);
    };
    timer = ui.after(10, look);
    try {
        post();
    } catch (...) {
        ui.cancel(timer);
        throw;
    }
    ui.cancel(timer);
    return seen && ui.call_int({"winfo", "exists", menu});
}

}  // namespace dayweave::testing
