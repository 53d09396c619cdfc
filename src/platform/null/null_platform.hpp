#pragma once
// The null backend: a desktop without windows, tray or other programs, for
// running the program's logic where no desktop is (DAYWEAVE_PLATFORM=null, or
// a test that asks for it). Always built, on every system.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/instance_channel.hpp"
#include "platform/platform.hpp"
#include "platform/tray.hpp"

namespace dayweave {

// What the null backend's autostart entry holds once it is written.
struct NullAutostart {
    std::string program, working_directory, description;
    bool operator==(const NullAutostart&) const = default;
};

struct NullAutostartState;

// No window ever has the input, so the sampler records its defaults; icons
// are never found. The autostart entry lives in memory, one per platform
// object, and no login ever reads it.
class NullPlatform : public Platform {
public:
    // Nothing: no window has the input.
    std::optional<ForegroundWindow> get_foreground_window() override;
    // Throw ProcessGoneError: no window has a process here.
    std::int64_t get_window_process_id(WindowHandle window) override;
    std::string get_process_executable(std::int64_t pid) override;
    // Nothing: no application has an icon here.
    std::optional<RgbaImage> app_icon_rgba32(const std::string& exe, WindowHandle window) override;
    // What set_idle_time gave last; nothing until then. Any thread.
    std::optional<std::chrono::milliseconds> idle_time() override;
    void set_idle_time(std::optional<std::chrono::milliseconds> idle);
    // Nothing to do without windows.
    void enable_dark_title_bar(const ToplevelWindow& window) override;
    void mark_window_owner(const ToplevelWindow& window) override;
    // Throws: there is no application to open anything with.
    void shell_open(const std::string& path) override;
    // The entry in memory: every entry of this object is the same one.
    std::unique_ptr<AutostartEntry> autostart_entry() override;
    // What the entry holds; nothing while there is none. Any thread.
    std::optional<NullAutostart> autostart() const;

private:
    mutable std::mutex mutex_;  // guards idle_ and autostart_
    std::optional<std::chrono::milliseconds> idle_;
    std::shared_ptr<NullAutostartState> autostart_;
};

// A clock that stands still: now() gives the set time until someone moves it.
// By default sleep() returns at once, the time moved on by the span slept, so
// a pass of the sampler on it sees the next block at once. With
// `Sleeping::waits` it waits as long as asked and the time stays where it is:
// the clock of a whole program on the null backend, whose sampler must not
// race through the future. Any thread.
class FixedClock final : public Clock {
public:
    enum class Sleeping { moves_time, waits };
    explicit FixedClock(LocalTime at, Sleeping sleeping = Sleeping::moves_time) : now_(at), sleeping_(sleeping) {}
    LocalTime now() override;
    void sleep(double seconds) override;
    void set(LocalTime at);

private:
    std::mutex mutex_;
    LocalTime now_;
    const Sleeping sleeping_;
};

// The single-instance channel inside this process: channels made with the
// same `name` are one channel, held by at most one of them at a time. The
// semantics are InstanceChannel's; a hand-over that finds no holder fails
// with std::errc::connection_refused, one the holder doesn't take in time
// with std::errc::timed_out.
std::unique_ptr<InstanceChannel> make_null_instance_channel(const std::string& name = {}, ChannelLimits limits = {});

// No notification area: the icon never has a host, and nothing is shown.
std::unique_ptr<TrayIcon> make_null_tray();

}  // namespace dayweave
