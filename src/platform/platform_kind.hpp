#pragma once
// Which backend the seam runs on: the desktop the program was built for, or
// the null backend (no windows, no tray, an in-memory channel, a fixed clock).
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/instance_channel.hpp"
#include "platform/platform.hpp"
#include "platform/tray.hpp"

namespace dayweave {

enum class PlatformKind { native, null };

// From DAYWEAVE_PLATFORM: "null" is the null backend, unset or empty the
// native one. Throws std::runtime_error naming the value for anything else,
// so a misspelt name never runs the real desktop by surprise.
PlatformKind platform_kind_from_environment();

// The backend's desktop operations, channel and tray icon. The null backend's
// channel is shared by all channels of the same `name` in this process; its
// tray icon has no host and ignores what it is given. A channel's name is
// checked as make_instance_channel(name) does.
std::unique_ptr<Platform> make_platform(PlatformKind kind);
std::unique_ptr<InstanceChannel> make_instance_channel(PlatformKind kind, const std::string& name,
                                                       ChannelLimits limits = {});
// The clock a program on the backend runs by: the system clock, or on the
// null backend one that stands at the moment it was made and whose sleep
// waits for real. A program started on the null backend is a test's run: its
// day, now-line and minute refresh stay where they were at the start, so what
// it draws doesn't depend on how long the run takes, and its sampler still
// sleeps its five minutes instead of recording block after block of a future
// nobody lives in (each pass finds the same block, which is stored once).
std::unique_ptr<Clock> make_clock(PlatformKind kind);
std::unique_ptr<TrayIcon> make_tray(PlatformKind kind, std::string name, RgbaImage image, std::string tooltip,
                                    std::vector<TrayMenuItem> items, TrayPost post,
                                    std::function<void(bool present)> on_host_change = {});

}  // namespace dayweave
