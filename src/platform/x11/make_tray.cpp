// The tray icon of the freedesktop desktops: a StatusNotifierItem.
#include "platform/tray.hpp"
#include "platform/x11/sni_tray.hpp"

namespace dayweave {

std::unique_ptr<TrayIcon> make_tray(std::string name, RgbaImage image, std::string tooltip,
                                    std::vector<TrayMenuItem> items, TrayPost post,
                                    std::function<void(bool present)> on_host_change) {
    return std::make_unique<SniTray>(std::move(name), std::move(image), std::move(tooltip), std::move(items),
                                     std::move(post), std::move(on_host_change));
}

}  // namespace dayweave
