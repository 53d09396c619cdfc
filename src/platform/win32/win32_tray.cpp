#include "platform/win32/win32_tray.hpp"

#include "platform/win32/windows_api.hpp"
#include <shellapi.h>
#include <windowsx.h>

#include <condition_variable>
#include <cstring>
#include <future>

#include "common/diag.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_pure.hpp"

namespace dayweave {
namespace {

constexpr UINT ICON_ID = 1;
constexpr UINT CALLBACK_MESSAGE = WM_APP + 1;  // the icon's events
constexpr UINT STOP_MESSAGE = WM_APP + 2;      // stop(): remove the icon and end the loop
constexpr const wchar_t* WINDOW_CLASS = L"DayweaveTrayWindow";
// IDI_APPLICATION in its wide form, the system's icon for a tray image that can't be made.
const LPCWSTR APPLICATION_ICON = MAKEINTRESOURCEW(32512);

}  // namespace

namespace win32 {

HICON icon_of_image(const RgbaImage& image) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != pixels * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    HDC screen = ::GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                       nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!color || !bits) {
        if (color) ::DeleteObject(color);
        return nullptr;
    }
    const std::vector<std::uint8_t> bgra = win32::bgra_of_rgba(image.pixels);
    std::memcpy(bits, bgra.data(), bgra.size());
    // The mask's bits must be given: without them their contents are
    // undefined, and set bits would let the desktop show through. Its rows
    // are padded to 16 bits.
    const std::size_t mask_row_bytes = (static_cast<std::size_t>(image.width) + 15) / 16 * 2;
    const std::vector<std::uint8_t> clear(mask_row_bytes * static_cast<std::size_t>(image.height), 0);
    HBITMAP mask = ::CreateBitmap(image.width, image.height, 1, 1, clear.data());
    HICON icon = nullptr;
    if (mask) {
        ICONINFO info{};
        info.fIcon = TRUE;
        info.hbmMask = mask;
        info.hbmColor = color;
        icon = ::CreateIconIndirect(&info);  // copies both bitmaps
        ::DeleteObject(mask);
    }
    ::DeleteObject(color);
    return icon;
}

}  // namespace win32

struct Win32Tray::State {
    std::string name;
    RgbaImage image;
    std::string tooltip;
    std::vector<TrayMenuItem> items;
    TrayPost post;
    std::function<void(bool)> on_host_change;

    std::atomic<bool> host{false};
    std::atomic<HWND> window{nullptr};
    HICON icon = nullptr;
    UINT taskbar_created = 0;
    bool version_4 = false;  // the shell speaks NOTIFYICON_VERSION_4

    NOTIFYICONDATAW data(HWND w) const {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof d;
        d.hWnd = w;
        d.uID = ICON_ID;
        return d;
    }

    void set_host(bool present) {
        if (host.exchange(present) == present) return;
        if (on_host_change && post) post([f = on_host_change, present] { f(present); });
    }

    // Adds the icon; the shell may not be there yet (no Explorer), then
    // "TaskbarCreated" brings it later.
    void add(HWND w, bool say_why) {
        NOTIFYICONDATAW d = data(w);
        d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
        d.uCallbackMessage = CALLBACK_MESSAGE;
        d.hIcon = icon ? icon : ::LoadIconW(nullptr, APPLICATION_ICON);
        const std::wstring wide = win32::to_wide(tooltip);
        const std::u16string fitted = win32::fit_tooltip(
            std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()),
            sizeof d.szTip / sizeof d.szTip[0] - 1);
        std::memcpy(d.szTip, fitted.data(), fitted.size() * sizeof(char16_t));
        if (!::Shell_NotifyIconW(NIM_ADD, &d)) {
            // Added before (Explorer came back on its own): update it instead.
            if (!::Shell_NotifyIconW(NIM_MODIFY, &d)) {
                if (say_why) diag("Kein Infobereich verfügbar: das Symbol wurde nicht angenommen");
                set_host(false);
                return;
            }
        }
        d.uVersion = NOTIFYICON_VERSION_4;
        version_4 = ::Shell_NotifyIconW(NIM_SETVERSION, &d) != FALSE;
        set_host(true);
    }

    void remove(HWND w) {
        NOTIFYICONDATAW d = data(w);
        ::Shell_NotifyIconW(NIM_DELETE, &d);
        set_host(false);
    }

    void run_default() {
        for (const TrayMenuItem& item : items)
            if (item.is_default && item.action) {
                post(item.action);
                return;
            }
    }

    void show_menu(HWND w, int x, int y) {
        HMENU menu = ::CreatePopupMenu();
        if (!menu) return;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ::AppendMenuW(menu, MF_STRING, i + 1, win32::to_wide(win32::menu_label(items[i].label)).c_str());
            if (items[i].is_default) ::SetMenuDefaultItem(menu, static_cast<UINT>(i + 1), FALSE);
        }
        // Without the foreground the menu would stay open on a click elsewhere.
        ::SetForegroundWindow(w);
        const UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON |
                           (::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN);
        const auto chosen = static_cast<std::size_t>(::TrackPopupMenu(menu, flags, x, y, 0, w, nullptr));
        ::PostMessageW(w, WM_NULL, 0, 0);  // lets the next click reach the menu's owner again
        ::DestroyMenu(menu);
        if (chosen >= 1 && chosen <= items.size() && items[chosen - 1].action) post(items[chosen - 1].action);
    }

    void on_icon_event(HWND w, WPARAM wparam, LPARAM lparam) {
        if (version_4) {
            switch (LOWORD(lparam)) {
            case NIN_SELECT:
            case NIN_KEYSELECT:
                run_default();
                break;
            case WM_CONTEXTMENU:
                show_menu(w, GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
                break;
            default:
                break;
            }
            return;
        }
        // An older shell: plain mouse messages, the pointer for the menu.
        if (lparam == WM_LBUTTONUP) run_default();
        if (lparam == WM_RBUTTONUP) {
            POINT p{};
            ::GetCursorPos(&p);
            show_menu(w, p.x, p.y);
        }
    }
};

namespace {

LRESULT CALLBACK tray_window_procedure(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* state = reinterpret_cast<Win32Tray::State*>(::GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!state) return ::DefWindowProcW(w, message, wparam, lparam);
    try {
        if (message == CALLBACK_MESSAGE) {
            state->on_icon_event(w, wparam, lparam);
            return 0;
        }
        if (message == STOP_MESSAGE) {
            state->remove(w);
            ::DestroyWindow(w);
            return 0;
        }
        if (message == WM_DESTROY) {
            ::PostQuitMessage(0);
            return 0;
        }
        if (state->taskbar_created != 0 && message == state->taskbar_created) {
            state->add(w, false);
            return 0;
        }
    } catch (const std::exception& e) {
        // A window procedure must not let an exception into the system.
        diag(std::string("Fehler im Infobereich-Symbol: ") + e.what());
        return 0;
    }
    return ::DefWindowProcW(w, message, wparam, lparam);
}

void run_tray(const std::shared_ptr<Win32Tray::State>& state, std::promise<void>& ready) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = tray_window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = WINDOW_CLASS;
    // A second tray of the process finds the class there already.
    if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        diag("Kein Infobereich verfügbar: Fensterklasse nicht angelegt");
        ready.set_value();
        return;
    }
    state->taskbar_created = ::RegisterWindowMessageW(L"TaskbarCreated");
    state->icon = win32::icon_of_image(state->image);
    const HWND w = ::CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, win32::to_wide(state->name).c_str(), WS_POPUP,
                                     0, 0, 0, 0, nullptr, nullptr, instance, state.get());
    if (!w) {
        diag("Kein Infobereich verfügbar: Fenster nicht angelegt");
        if (state->icon) ::DestroyIcon(state->icon);
        ready.set_value();
        return;
    }
    state->window = w;
    state->add(w, true);
    ready.set_value();
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    state->window = nullptr;
    if (state->icon) ::DestroyIcon(state->icon);
    state->icon = nullptr;
}

}  // namespace

Win32Tray::Win32Tray(std::string name, RgbaImage image, std::string tooltip, std::vector<TrayMenuItem> items,
                     TrayPost post, std::function<void(bool)> on_host_change)
    : state_(std::make_shared<State>()) {
    state_->name = std::move(name);
    state_->image = std::move(image);
    state_->tooltip = std::move(tooltip);
    state_->items = std::move(items);
    state_->post = std::move(post);
    state_->on_host_change = std::move(on_host_change);
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([state = state_, ready = std::move(ready)]() mutable {
        try {
            run_tray(state, ready);
        } catch (const std::exception& e) {
            // Nothing may leave the thread; the constructor still must return.
            diag(std::string("Infobereich-Symbol beendet: ") + e.what());
            try {
                ready.set_value();
            } catch (const std::future_error&) {
                // already told
            }
        }
    });
    // Until the window exists, stop() would have nothing to send its message to.
    started.wait();
}

Win32Tray::~Win32Tray() { stop(); }

void Win32Tray::stop() {
    std::lock_guard<std::mutex> guard(stop_mutex_);
    if (!thread_.joinable()) return;
    if (HWND w = state_->window.load()) ::PostMessageW(w, STOP_MESSAGE, 0, 0);
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // called from an action on the tray's own thread
        return;
    }
    thread_.join();
}

bool Win32Tray::host_present() const { return state_->host.load(); }

}  // namespace dayweave
