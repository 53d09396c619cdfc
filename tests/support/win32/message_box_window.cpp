#include "support/message_box_window.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

// Windows: tk_messageBox is the system's MessageBoxW, a dialog of class
// "#32770" with its text in the static control 0xFFFF and its buttons under
// the ids IDOK, IDYES, IDNO. Its owner is the frame of a Tk toplevel.
namespace dayweave::testing {
namespace {

constexpr int TEXT_ID = 0xFFFF;

BOOL CALLBACK find_box(HWND window, LPARAM found) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
    wchar_t name[16] = {};
    if (::GetClassNameW(window, name, 16) == 0 || std::wstring_view(name) != L"#32770") return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND shown_box() {
    HWND found = nullptr;
    ::EnumWindows(find_box, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return win32::to_utf8(text);
}

// The Tk toplevel whose frame is `frame`, "" for none.
std::string toplevel_of(tk::Interp& ui, HWND frame) {
    if (!frame) return {};
    std::function<std::string(const std::string&)> walk = [&](const std::string& path) -> std::string {
        if (ui.call_string({"winfo", "toplevel", path}) == path) {
            const auto inner = reinterpret_cast<HWND>(
                static_cast<std::uintptr_t>(std::stoull(ui.call_string({"winfo", "id", path}), nullptr, 0)));
            if (inner == frame || ::GetAncestor(inner, GA_ROOT) == frame) return path;
        }
        for (const tk::Obj& child : ui.call({"winfo", "children", path}).elements(ui.raw())) {
            std::string found = walk(child.str());
            if (!found.empty()) return found;
        }
        return {};
    };
    std::string found = walk(".");
    return found.empty() ? "?" : found;  // owned by a window that is not Tk's
}

}  // namespace

std::optional<ShownMessageBox> shown_message_box(tk::Interp& ui) {
    const HWND box = shown_box();
    if (!box) return std::nullopt;
    ShownMessageBox seen;
    seen.title = text_of(box);
    if (const HWND text = ::GetDlgItem(box, TEXT_ID)) seen.message = text_of(text);
    seen.owner = toplevel_of(ui, ::GetWindow(box, GW_OWNER));
    seen.topmost = (::GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    return seen;
}

bool answer_message_box(tk::Interp&, const std::string& button) {
    const HWND box = shown_box();
    if (!box) return false;
    const int id = button == "yes" ? IDYES : button == "no" ? IDNO : button == "cancel" ? IDCANCEL : IDOK;
    const HWND control = ::GetDlgItem(box, id);
    if (!control) return false;
    // Posted: the box takes it in its own loop, after this timer step.
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
}

}  // namespace dayweave::testing
