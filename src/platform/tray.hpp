#pragma once
// The notification-area icon, whatever the desktop offers for it. The icon
// runs on a thread of its own and never touches the toolkit: every chosen
// item is handed to the GUI thread through the caller's `post`.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/rgba_image.hpp"

namespace dayweave {

struct TrayMenuItem {
    std::string label;
    std::function<void()> action;  // runs on the GUI thread
    bool is_default = false;       // also run when the icon itself is activated
};

// Hands a function to the GUI thread (the application passes tk::Poster::post).
using TrayPost = std::function<void(std::function<void()>)>;

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Removes the icon and ends its thread; waits for that. Callable from any
    // thread, more than once; the destructor calls it too.
    virtual void stop() = 0;
    // Whether a notification area shows the icon now. While it is false the
    // program has nowhere to hide to. Any thread.
    virtual bool host_present() const = 0;
};

// Shows the icon and returns at once; the desktop is reached on the icon's
// thread. Without a desktop bus the icon says so in one diagnostic line and
// stays without a host. `on_host_change` is posted like the menu actions.
std::unique_ptr<TrayIcon> make_tray(std::string name, RgbaImage image, std::string tooltip,
                                    std::vector<TrayMenuItem> items, TrayPost post,
                                    std::function<void(bool present)> on_host_change = {});

}  // namespace dayweave
