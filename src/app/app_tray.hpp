#pragma once
// The application's tray icon: "Anzeigen" (the default) and "Beenden", the
// picture from "icon.png", and the rule for the main window's close box.
#include <functional>
#include <memory>
#include <string>

#include "platform/platform_kind.hpp"
#include "platform/tray.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// GUI thread. Starts the icon and returns at once; `show` and `quit` run on
// the GUI thread, posted to `root`. Reads "icon.png" from the working
// directory, else from the data folder (one warning line and the drawn
// stand-in when it is missing or unreadable).
// Should the notification area go away while the main window is hidden, the
// window is minimised, so that it can still be reached.
// The icon is the backend's: on the null backend it never has a host.
std::unique_ptr<TrayIcon> start_app_tray(tk::Interp& root, PlatformKind kind, std::function<void()> show,
                                         std::function<void()> quit);

// What the close box does to the main window: hide it only while a
// notification area shows the icon, which is the only way back to it.
// Otherwise it minimises, and says why once, until a host has come and gone.
class CloseBoxRule {
public:
    // GUI thread. The Tk `wm` subcommand for the close box: "withdraw" or "iconify".
    const char* action(const TrayIcon* tray);

private:
    bool said_ = false;
};

}  // namespace dayweave
