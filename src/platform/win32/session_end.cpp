#include "platform/win32/session_end.hpp"

#include "platform/win32/windows_api.hpp"

#include <memory>
#include <thread>
#include <utility>

namespace dayweave::win32 {
namespace {

// Windows ends the process soon after the end of a session has been
// announced (WM_ENDSESSION returned, a console handler returned). Until then
// the GUI thread gets this long to keep what it holds and exit on its own.
constexpr DWORD GRACE_MILLISECONDS = 4000;

std::function<void()>* g_on_end = nullptr;  // set once, before the handlers exist

LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_QUERYENDSESSION:
        return TRUE;  // nothing here ever stands in the session's way
    case WM_ENDSESSION:
        if (wparam && g_on_end) {
            (*g_on_end)();
            ::Sleep(GRACE_MILLISECONDS);
        }
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

BOOL WINAPI console_handler(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (g_on_end) (*g_on_end)();
        return TRUE;  // the program ends on its own, through the GUI thread
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (g_on_end) (*g_on_end)();
        ::Sleep(GRACE_MILLISECONDS);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void start_session_end_watcher(std::function<void()> on_end) {
    // The handlers are process-wide: one watcher, the first call's.
    if (g_on_end) return;
    g_on_end = new std::function<void()>(std::move(on_end));  // lives as long as the process
    ::SetConsoleCtrlHandler(console_handler, TRUE);
    std::thread([] {
        const HINSTANCE instance = ::GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = session_window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = L"DayweaveSessionEnd";
        if (!::RegisterClassExW(&window_class)) return;
        // Never shown; a top-level window, so the session's broadcasts reach it.
        HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"Dayweave", WS_POPUP, 0, 0, 0,
                                        0, nullptr, nullptr, instance, nullptr);
        if (!window) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }).detach();
}

}  // namespace dayweave::win32
