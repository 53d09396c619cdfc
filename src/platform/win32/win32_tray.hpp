#pragma once
// The notification-area icon on Windows: Shell_NotifyIconW on a thread of
// its own, with a hidden window that gets the icon's clicks. The window is a
// never-shown top-level one, not a message-only window: only top-level
// windows hear "TaskbarCreated", the broadcast after Explorer restarts, on
// which the icon is added again.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/tray.hpp"
#include "platform/win32/windows_api.hpp"

namespace dayweave {

class Win32Tray final : public TrayIcon {
public:
    // Starts the tray thread and returns once its window exists.
    Win32Tray(std::string name, RgbaImage image, std::string tooltip, std::vector<TrayMenuItem> items, TrayPost post,
              std::function<void(bool)> on_host_change);
    ~Win32Tray() override;
    Win32Tray(const Win32Tray&) = delete;
    Win32Tray& operator=(const Win32Tray&) = delete;

    void stop() override;
    bool host_present() const override;

    struct State;  // what the tray thread works on

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::mutex stop_mutex_;
};

namespace win32 {

// The tray's picture as an icon: a 32-bit colour bitmap with the image's
// straight alpha and a clear mask. Nothing when the image is empty or GDI
// refuses. The caller destroys it.
HICON icon_of_image(const RgbaImage& image);

}  // namespace win32
}  // namespace dayweave
