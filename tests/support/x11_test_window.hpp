#pragma once
// A few lines of xcb for tests: windows with titles and pids, made active the
// way a window manager does it, and a look at what another client shows.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.hpp"  // wait_for

namespace dayweave::tk {
class Interp;
}

namespace dayweave::testing {

class XTestClient {
public:
    // Connects to `display` ($DISPLAY when empty); throws when there is none.
    explicit XTestClient(const std::string& display = {});
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    xcb_window_t create_window(const std::string& utf8_title = {});
    // A window inside `parent` (unmapped, like create_window's).
    xcb_window_t create_child_window(xcb_window_t parent);
    void destroy_window(xcb_window_t w);
    void map_window(xcb_window_t w);
    // XCB_INPUT_FOCUS_POINTER_ROOT and XCB_NONE too; waits until the server did it.
    void set_input_focus(xcb_window_t w);
    void set_utf8_title(xcb_window_t w, const std::string& title);
    void set_latin1_wm_name(xcb_window_t w, const std::string& bytes);
    void set_pid(xcb_window_t w, std::uint32_t pid);
    // Writes _NET_ACTIVE_WINDOW on the root with type WINDOW (or CARDINAL).
    void set_active(xcb_window_t w, bool as_cardinal = false);
    void clear_active();
    void set_cardinals(xcb_window_t w, const std::string& property, const std::vector<std::uint32_t>& words);

    // Top-level windows (children of the root) whose WM_NAME is `name`.
    std::vector<xcb_window_t> find_toplevels(const std::string& name);
    // The first of them that is viewable, or 0.
    xcb_window_t viewable_toplevel(const std::string& name);
    // Raw value of a property (WM_CLASS, _NET_WM_PID ...), empty when unset
    // or, with `type` ("UTF8_STRING", "CARDINAL"), when it has another type.
    std::string property_bytes(xcb_window_t w, const std::string& property, const std::string& type = {});
    bool is_viewable(xcb_window_t w);
    xcb_window_t parent_of(xcb_window_t w);
    xcb_window_t input_focus();
    bool is_ancestor_or_self(xcb_window_t ancestor, xcb_window_t w);
    // Children of the root, bottom to top.
    std::vector<xcb_window_t> stacking_order();
    void send_delete_window(xcb_window_t w);
    void flush();

    // What a window manager would be asked: from now on, the requests to
    // minimise a window (WM_CHANGE_STATE to IconicState, sent to the root)
    // are collected. Without a window manager nothing else comes of them.
    void watch_iconify_requests();
    // The windows asked to be minimised so far (reads pending events).
    std::vector<xcb_window_t> iconify_requests();

    xcb_atom_t atom(const std::string& name);

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<xcb_window_t> iconify_requests_;
};

// The X window of a Tk window.
xcb_window_t tk_window(tk::Interp& ui, const std::string& window);
// Tk's wrapper around a toplevel's own window: the one the window manager
// deals with, which holds the icon and the state and takes the focus.
xcb_window_t tk_wrapper(XTestClient& x, tk::Interp& ui, const std::string& toplevel);

}  // namespace dayweave::testing
