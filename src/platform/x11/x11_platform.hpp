#pragma once
// The X11 / freedesktop backend. Window queries go through an xcb connection
// of the backend's own: Tk's Xlib error handler ends the process on errors of
// displays it does not own, and xcb hands X errors back with their replies.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"

struct xcb_connection_t;

namespace dayweave {

class X11Platform final : public Platform {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    // `display` as for xcb_connect (empty: $DISPLAY). The clock only paces
    // reconnection attempts after the X server went away.
    explicit X11Platform(std::string display = {}, SteadyNow steady_now = {});
    ~X11Platform() override;

    std::optional<ForegroundWindow> get_foreground_window() override;
    std::int64_t get_window_process_id(WindowHandle handle) override;
    std::string get_process_executable(std::int64_t pid) override;
    IconPair extract_first_icons(const std::string& path) override;
    std::vector<std::uint8_t> render_icon_32(const Icon& icon) override;
    void enable_dark_title_bar(const ToplevelWindow& window) override;
    void shell_open(const std::string& path) override;
    std::string user_startup_folder() override;
    void write_shortcut(const std::string& path, const std::string& target, const std::string& arguments,
                        const std::string& working_directory, const std::string& description) override;

    // Seconds the backend waits before the next connection attempt (0 while connected).
    double reconnect_delay() const;

private:
    struct Connection;
    Connection& connection();  // connects on demand; throws window_service_error
    void check_connection(Connection& c);
    void drop_connection();

    std::string display_;
    SteadyNow steady_now_;
    std::unique_ptr<Connection> conn_;
    std::chrono::steady_clock::time_point next_attempt_{};
    double backoff_seconds_ = 0;
    mutable std::mutex mutex_;
};

// Reads /proc/PID/exe, telling a vanished process, a refused read and a
// process without an executable apart. `proc_root` lets tests point at a
// prepared tree.
std::string read_process_executable(std::int64_t pid, const std::string& proc_root = "/proc");

// Title bytes of a window property, made valid UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
std::string sanitize_utf8(std::string_view bytes);

}  // namespace dayweave
