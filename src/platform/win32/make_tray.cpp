// The tray icon of the Windows shell's notification area.
#include "platform/tray.hpp"
#include "platform/win32/win32_tray.hpp"

namespace dayweave {

std::unique_ptr<TrayIcon> make_tray(std::string name, RgbaImage image, std::string tooltip,
                                    std::vector<TrayMenuItem> items, TrayPost post,
                                    std::function<void(bool present)> on_host_change) {
    return std::make_unique<Win32Tray>(std::move(name), std::move(image), std::move(tooltip), std::move(items),
                                       std::move(post), std::move(on_host_change));
}

}  // namespace dayweave
