#pragma once
// The X11 / freedesktop backend. Window queries go through an xcb connection
// of the backend's own: Tk's Xlib error handler ends the process on errors of
// displays it does not own, and xcb hands X errors back with their replies.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/argb_icon.hpp"
#include "platform/platform.hpp"
#include "platform/x11/freedesktop.hpp"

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
    std::int64_t get_window_process_id(WindowHandle window) override;
    std::string get_process_executable(std::int64_t pid) override;
    // ELF files carry no icons: an application's icons are its window's _NET_WM_ICON.
    // The large one of them, scaled to 32 x 32.
    std::optional<RgbaImage> app_icon_rgba32(const std::string& exe, WindowHandle window) override;
    // The MIT-SCREEN-SAVER extension's time since the last input; nothing
    // without the extension or the server.
    std::optional<std::chrono::milliseconds> idle_time() override;
    void enable_dark_title_bar(const ToplevelWindow& window) override;
    void mark_window_owner(const ToplevelWindow& window) override;
    void shell_open(const std::string& path) override;
    // AUTOSTART_ENTRY_NAME in autostart_folder(), a desktop entry.
    std::unique_ptr<AutostartEntry> autostart_entry() override;

    // Seconds the backend waits before the next connection attempt (0 while connected).
    double reconnect_delay() const;

private:
    struct Connection;
    Connection& connection();  // connects on demand; throws WindowServiceError
    void check_connection(Connection& c);
    void drop_connection();
    // Runs `change` on the window the window manager sees (Tk's wrapper) and
    // sends it. Never fails: what it sets are only hints.
    void change_wrapper(const ToplevelWindow& window, const std::function<void(Connection&, std::uint32_t)>& change);
    // The client window of the top-level that holds the X input focus, or 0
    // (no focus, PointerRoot, a window gone in the meantime).
    std::uint32_t focus_client(Connection& c);
    std::uint32_t toplevel_of(Connection& c, std::uint32_t window);  // 0 when gone
    std::vector<std::uint32_t> children_of(Connection& c, std::uint32_t window);
    bool is_client(Connection& c, std::uint32_t window);  // WM_STATE or WM_NAME set
    bool window_exists(Connection& c, std::uint32_t window);
    std::int64_t socket_pid(Connection& c, std::uint32_t window);    // 0: the server doesn't know
    std::int64_t declared_pid(Connection& c, std::uint32_t window);  // throws ProcessGoneError

    std::string display_;
    SteadyNow steady_now_;
    std::unique_ptr<Connection> conn_;
    std::chrono::steady_clock::time_point next_attempt_{};
    double backoff_seconds_ = 0;
    mutable std::mutex mutex_;  // guards the connection and the back-off
    DefaultOpener opener_;
};

// Reads /proc/PID/exe, telling a vanished process, a refused read and a
// process without an executable apart.
std::string read_process_executable(std::int64_t pid);

// The icons of a _NET_WM_ICON value (width, height, pixels, repeated), read as
// untrusted data: a zero or oversized size or short data ends the list.
std::vector<Icon> parse_net_wm_icon(const std::uint32_t* words, std::size_t count);
// Large: the smallest of at least 32 pixels, else the largest; small: the smallest.
IconPair choose_icons(std::vector<Icon> icons);
// Area-averaged (premultiplied) scaling into 32 x 32 RGBA.
RgbaImage render_to_32(const Icon& icon);

}  // namespace dayweave
