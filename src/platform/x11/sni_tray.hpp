#pragma once
// The freedesktop tray icon: a StatusNotifierItem with a com.canonical.dbusmenu
// menu, served over the session bus by GDBus on a thread of its own. That
// thread runs a private GLib main context, so nothing else in the process
// has to run a GLib loop; the menu is served here too, not by libdbusmenu,
// which would dispatch the clicks on the default context.
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/tray.hpp"

namespace dayweave {

class SniTray final : public TrayIcon {
public:
    // Starts the tray thread and returns at once.
    SniTray(std::string name, RgbaImage image, std::string tooltip, std::vector<TrayMenuItem> items,
            TrayPost post, std::function<void(bool)> on_host_change);
    ~SniTray() override;
    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    void stop() override;
    bool host_present() const override;

    // The bus name the item owns: org.kde.StatusNotifierItem-PID-N.
    const std::string& service_name() const;

    struct State;  // everything the tray thread works on

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::mutex stop_mutex_;
};

// Object paths the item serves.
inline constexpr const char* SNI_ITEM_PATH = "/StatusNotifierItem";
inline constexpr const char* SNI_MENU_PATH = "/MenuBar";

}  // namespace dayweave
