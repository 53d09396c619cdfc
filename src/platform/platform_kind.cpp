#include "platform/platform_kind.hpp"

#include <cstdlib>
#include <stdexcept>

#include "platform/null/null_platform.hpp"

namespace dayweave {

PlatformKind platform_kind_from_environment() {
    const char* name = std::getenv("DAYWEAVE_PLATFORM");
    if (!name || !*name) return PlatformKind::native;
    if (std::string(name) == "null") return PlatformKind::null;
    throw std::runtime_error(std::string("DAYWEAVE_PLATFORM=") + name + " ist unbekannt (möglich: null)");
}

std::unique_ptr<Platform> make_platform(PlatformKind kind) {
    if (kind == PlatformKind::null) return std::make_unique<NullPlatform>();
    return make_native_platform();
}

std::unique_ptr<Platform> make_platform() { return make_platform(platform_kind_from_environment()); }

std::unique_ptr<InstanceChannel> make_instance_channel(PlatformKind kind, const std::string& name,
                                                       ChannelLimits limits) {
    if (kind != PlatformKind::null) return make_instance_channel(name, limits);
    // The same names as on the desktop, so a name that works here works there.
    check_channel_name(name);
    return make_null_instance_channel(name, limits);
}

std::unique_ptr<Clock> make_clock(PlatformKind kind) {
    if (kind != PlatformKind::null) return std::make_unique<SystemClock>();
    return std::make_unique<FixedClock>(SystemClock().now(), FixedClock::Sleeping::waits);
}

std::unique_ptr<TrayIcon> make_tray(PlatformKind kind, std::string name, RgbaImage image, std::string tooltip,
                                    std::vector<TrayMenuItem> items, TrayPost post,
                                    std::function<void(bool present)> on_host_change) {
    if (kind == PlatformKind::null) return make_null_tray();
    return make_tray(std::move(name), std::move(image), std::move(tooltip), std::move(items), std::move(post),
                     std::move(on_host_change));
}

}  // namespace dayweave
