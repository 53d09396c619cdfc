#include "support/x11_test_window.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tk/tk.hpp"

namespace dayweave::testing {

XTestClient::XTestClient(const std::string& display) {
    int screen = 0;
    c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
    if (xcb_connection_has_error(c_)) {
        xcb_disconnect(c_);
        c_ = nullptr;
        throw std::runtime_error("no X display (DISPLAY not set?)");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
}

XTestClient::~XTestClient() {
    if (c_) xcb_disconnect(c_);
}

xcb_atom_t XTestClient::atom(const std::string& name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_atom_t a = r ? r->atom : XCB_NONE;
    std::free(r);
    return a;
}

void XTestClient::flush() {

    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

xcb_window_t XTestClient::create_window(const std::string& utf8_title) {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    if (!utf8_title.empty()) set_utf8_title(w, utf8_title);
    flush();
    return w;
}

xcb_window_t XTestClient::create_child_window(xcb_window_t parent) {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, 10, 10, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    flush();
    return w;
}

void XTestClient::map_window(xcb_window_t w) {
    xcb_map_window(c_, w);
    flush();
}

void XTestClient::set_input_focus(xcb_window_t w) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_NONE, w, XCB_CURRENT_TIME);
    // A round trip: the focus is set before anyone else asks.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void XTestClient::destroy_window(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    flush();
}

void XTestClient::set_utf8_title(xcb_window_t w, const std::string& title) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    flush();
}

void XTestClient::set_latin1_wm_name(xcb_window_t w, const std::string& bytes) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
    flush();
}

void XTestClient::set_pid(xcb_window_t w, std::uint32_t pid) { set_cardinals(w, "_NET_WM_PID", {pid}); }

void XTestClient::set_cardinals(xcb_window_t w, const std::string& property, const std::vector<std::uint32_t>& words) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(property), XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(words.size()), words.data());
    flush();
}

void XTestClient::set_active(xcb_window_t w, bool as_cardinal) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                        as_cardinal ? XCB_ATOM_CARDINAL : XCB_ATOM_WINDOW, 32, 1, &w);
    flush();
}

void XTestClient::clear_active() {
    xcb_delete_property(c_, root_, atom("_NET_ACTIVE_WINDOW"));
    flush();
}

std::vector<xcb_window_t> XTestClient::stacking_order() {
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return out;
    xcb_window_t* kids = xcb_query_tree_children(tree);
    out.assign(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

std::vector<xcb_window_t> XTestClient::find_toplevels(const std::string& name) {
    std::vector<xcb_window_t> out;
    for (xcb_window_t w : stacking_order()) {
        auto* p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (!p) continue;
        std::string value(static_cast<const char*>(xcb_get_property_value(p)), static_cast<size_t>(xcb_get_property_value_length(p)));
        std::free(p);
        if (value == name) out.push_back(w);
    }
    return out;
}

std::string XTestClient::property_bytes(xcb_window_t w, const std::string& property, const std::string& type) {
    const xcb_atom_t wanted = type.empty() ? static_cast<xcb_atom_t>(XCB_GET_PROPERTY_TYPE_ANY) : atom(type);
    auto* p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(property), wanted, 0, 1024), nullptr);
    if (!p) return {};
    std::string value(static_cast<const char*>(xcb_get_property_value(p)),
                      static_cast<size_t>(xcb_get_property_value_length(p)));
    std::free(p);
    return value;
}

bool XTestClient::is_viewable(xcb_window_t w) {
    auto* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
}

xcb_window_t XTestClient::viewable_toplevel(const std::string& name) {
    for (xcb_window_t w : find_toplevels(name))
        if (is_viewable(w)) return w;
    return 0;
}

xcb_window_t XTestClient::parent_of(xcb_window_t w) {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
    xcb_window_t parent = tree ? tree->parent : 0;
    std::free(tree);
    return parent;
}

xcb_window_t XTestClient::input_focus() {
    auto* f = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    xcb_window_t w = f ? f->focus : 0;
    std::free(f);
    return w;
}

bool XTestClient::is_ancestor_or_self(xcb_window_t ancestor, xcb_window_t w) {
    while (w && w != root_) {
        if (w == ancestor) return true;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree) return false;
        w = tree->parent;
        std::free(tree);
    }
    return false;
}

void XTestClient::send_delete_window(xcb_window_t w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    flush();
}

void XTestClient::watch_iconify_requests() {
    // Messages sent to the root with the substructure masks reach every
    // client that selected one of them; only one may redirect, anyone may watch.
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // selected before we return
}

std::vector<xcb_window_t> XTestClient::iconify_requests() {
    constexpr std::uint32_t ICONIC_STATE = 3;
    xcb_atom_t change_state = atom("WM_CHANGE_STATE");
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // everything sent so far is here
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->type == change_state && message->format == 32 && message->data.data32[0] == ICONIC_STATE)
                iconify_requests_.push_back(message->window);
        }
        free(event);
    }
    return iconify_requests_;
}

xcb_window_t tk_window(tk::Interp& ui, const std::string& window) {
    return static_cast<xcb_window_t>(std::stoul(ui.call_string({"winfo", "id", window}), nullptr, 0));
}

xcb_window_t tk_wrapper(XTestClient& x, tk::Interp& ui, const std::string& toplevel) {
    return x.parent_of(tk_window(ui, toplevel));
}

}  // namespace dayweave::testing
