#include "support/private_display.hpp"

#include <cstdint>
#include <cstdlib>

#include "platform/win32/windows_api.hpp"

// Windows: the session's one desktop, and its foreground window.
namespace dayweave::testing {

const std::string& PrivateDisplay::name() {
    static const std::string none;
    return none;
}

// DISPLAY means nothing to a Windows program; it stays as it is.
PrivateDisplay::PrivateDisplay() : display_("DISPLAY", [] () -> std::optional<std::string> {
    if (const char* d = std::getenv("DISPLAY")) return std::string(d);
    return std::nullopt;
}()) {}

bool keyboard_in(tk::Interp& ui, const std::string& window) {
    // `winfo id` names the toplevel's own window; the keyboard goes to the
    // frame around it, which the system brings to the front.
    const auto inner = reinterpret_cast<HWND>(
        static_cast<std::uintptr_t>(std::stoull(ui.call_string({"winfo", "id", window}), nullptr, 0)));
    const HWND frame = ::GetAncestor(inner, GA_ROOT);
    return frame && ::GetForegroundWindow() == frame;
}

}  // namespace dayweave::testing
