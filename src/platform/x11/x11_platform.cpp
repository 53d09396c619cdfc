#include "platform/x11/x11_platform.hpp"

#include "common/fs_path.hpp"
#include "common/utf8.hpp"
#include "platform/autostart_file.hpp"
#include "platform/x11/compound_text.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace dayweave {
namespace {

constexpr std::uint8_t X_BAD_WINDOW = 3;
constexpr double FIRST_BACKOFF_SECONDS = 1.0;
constexpr double MAX_BACKOFF_SECONDS = 60.0;
// Titles longer than this are cut by the server's reply; 64 KiB is plenty.
constexpr std::uint32_t MAX_PROPERTY_WORDS = 16384;

struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::string bytes;
};

enum class PropertyStatus { ok, bad_window, lost };

// A title property's text by its type. Property data is counted: a NUL is
// part of the title, not its end.
std::string title_text(const Property& p, xcb_atom_t utf8_string, xcb_atom_t compound_text) {
    if (p.format != 8) return {};  // no text at all
    if (p.type == utf8_string) return replace_nul(sanitize_utf8(p.bytes));
    if (p.type == compound_text) return compound_text_to_utf8(p.bytes);
    // STRING is Latin-1. Other types are a locale's own encoding, which this
    // process can't know; Latin-1 at least keeps ASCII and never fails.
    return replace_nul(latin1_to_utf8(p.bytes));
}

std::string hex_window(WindowHandle w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(w));
    return buf;
}

// X ids have 29 bits; a handle beyond 32 can name no window of this server.
bool is_x_window(WindowHandle w) { return w != 0 && w <= 0xffffffffu; }

bool process_is_zombie(const std::string& proc_dir) {
    FILE* f = std::fopen((proc_dir + "/stat").c_str(), "r");
    if (!f) return false;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // The state follows the command name in parentheses, which may itself hold ')'.
    const char* close = std::strrchr(buf, ')');
    return close && close[1] == ' ' && close[2] == 'Z';
}

}  // namespace

struct X11Platform::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_NONE;
    bool have_res = false;
    bool have_screensaver = false;
    xcb_atom_t net_active_window = XCB_NONE, net_wm_name = XCB_NONE, utf8_string = XCB_NONE,
               net_wm_pid = XCB_NONE, wm_state = XCB_NONE, compound_text = XCB_NONE;

    ~Connection() {
        if (c) xcb_disconnect(c);
    }

    xcb_atom_t intern(const char* name) {
        auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
        xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    PropertyStatus get(xcb_window_t w, xcb_atom_t atom, xcb_atom_t type, Property& out) {
        xcb_generic_error_t* error = nullptr;
        auto cookie = xcb_get_property(c, 0, w, atom, type, 0, MAX_PROPERTY_WORDS);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
        if (!reply) {
            bool bad_window = error && error->error_code == X_BAD_WINDOW;
            std::free(error);
            if (bad_window) return PropertyStatus::bad_window;
            return xcb_connection_has_error(c) ? PropertyStatus::lost : PropertyStatus::ok;
        }
        out.type = reply->type;
        out.format = reply->format;
        int len = xcb_get_property_value_length(reply);
        if (len > 0) out.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<size_t>(len));
        std::free(reply);
        return PropertyStatus::ok;
    }
};

X11Platform::X11Platform(std::string display, SteadyNow steady_now)
    : display_(std::move(display)), steady_now_(std::move(steady_now)) {
    if (!steady_now_) steady_now_ = [] { return std::chrono::steady_clock::now(); };
}

X11Platform::~X11Platform() = default;

double X11Platform::reconnect_delay() const {
    std::lock_guard lock(mutex_);
    if (conn_) return 0;
    return std::max(0.0, std::chrono::duration<double>(next_attempt_ - steady_now_()).count());
}

void X11Platform::drop_connection() {
    conn_.reset();
    backoff_seconds_ = backoff_seconds_ == 0 ? FIRST_BACKOFF_SECONDS
                                             : std::min(MAX_BACKOFF_SECONDS, backoff_seconds_ * 2);
    next_attempt_ = steady_now_() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(backoff_seconds_));
}

X11Platform::Connection& X11Platform::connection() {
    if (conn_) {
        if (!xcb_connection_has_error(conn_->c)) return *conn_;
        drop_connection();
        throw WindowServiceError("Verbindung zum X-Server verloren");
    }
    if (steady_now_() < next_attempt_)
        throw WindowServiceError("X-Server nicht erreichbar (nächster Versuch später)");

    auto fresh = std::make_unique<Connection>();
    int screen_number = 0;
    fresh->c = xcb_connect(display_.empty() ? nullptr : display_.c_str(), &screen_number);
    if (xcb_connection_has_error(fresh->c)) {
        drop_connection();
        throw WindowServiceError("X-Server nicht erreichbar");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(fresh->c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    fresh->root = it.data->root;
    fresh->net_active_window = fresh->intern("_NET_ACTIVE_WINDOW");
    fresh->net_wm_name = fresh->intern("_NET_WM_NAME");
    fresh->utf8_string = fresh->intern("UTF8_STRING");
    fresh->net_wm_pid = fresh->intern("_NET_WM_PID");
    fresh->wm_state = fresh->intern("WM_STATE");
    fresh->compound_text = fresh->intern("COMPOUND_TEXT");
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(fresh->c, &xcb_res_id);
    if (res && res->present) {
        auto* version = xcb_res_query_version_reply(fresh->c, xcb_res_query_version(fresh->c, 1, 2), nullptr);
        fresh->have_res = version && (version->server_major > 1 || version->server_minor >= 2);
        std::free(version);
    }
    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(fresh->c, &xcb_screensaver_id);
    fresh->have_screensaver = saver && saver->present;
    if (xcb_connection_has_error(fresh->c)) {
        drop_connection();
        throw WindowServiceError("Verbindung zum X-Server verloren");
    }
    conn_ = std::move(fresh);
    backoff_seconds_ = 0;
    return *conn_;
}

void X11Platform::check_connection(Connection& c) {
    if (xcb_connection_has_error(c.c)) {
        drop_connection();
        throw WindowServiceError("Verbindung zum X-Server verloren");
    }
}

std::optional<ForegroundWindow> X11Platform::get_foreground_window() {
    std::lock_guard lock(mutex_);
    Connection& c = connection();

    Property active;
    // Any type: some window managers and test tools write CARDINAL, not WINDOW.
    if (c.get(c.root, c.net_active_window, XCB_GET_PROPERTY_TYPE_ANY, active) == PropertyStatus::lost)
        check_connection(c);
    xcb_window_t window = XCB_NONE;
    if (active.type == XCB_NONE) {
        // No EWMH window manager keeps the property: the input focus tells instead.
        window = focus_client(c);
    } else {
        if (active.format != 32 || active.bytes.size() < 4) return std::nullopt;
        std::memcpy(&window, active.bytes.data(), 4);
    }
    if (window == XCB_NONE) return std::nullopt;

    Property name;
    PropertyStatus status = c.get(window, c.net_wm_name, c.utf8_string, name);
    if (status == PropertyStatus::lost) check_connection(c);
    if (status == PropertyStatus::bad_window) return std::nullopt;  // closed in the meantime
    ForegroundWindow result{window, {}};
    if (name.type == c.utf8_string && !name.bytes.empty()) {
        result.title = title_text(name, c.utf8_string, c.compound_text);
        return result;
    }
    Property legacy;
    status = c.get(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, legacy);
    if (status == PropertyStatus::lost) check_connection(c);
    if (status == PropertyStatus::bad_window) return std::nullopt;
    result.title = title_text(legacy, c.utf8_string, c.compound_text);
    return result;
}

xcb_window_t X11Platform::focus_client(Connection& c) {
    auto* focus = xcb_get_input_focus_reply(c.c, xcb_get_input_focus(c.c), nullptr);
    xcb_window_t w = focus ? focus->focus : XCB_NONE;
    std::free(focus);
    if (!focus) check_connection(c);
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == c.root) return XCB_NONE;
    xcb_window_t top = toplevel_of(c, w);
    if (top == XCB_NONE || is_client(c, top)) return top;
    // A window manager that reparents without EWMH: the client is a child of its frame.
    std::vector<xcb_window_t> children = children_of(c, top);
    auto client = std::find_if(children.begin(), children.end(), [&](xcb_window_t child) { return is_client(c, child); });
    return client != children.end() ? *client : top;
}

xcb_window_t X11Platform::toplevel_of(Connection& c, xcb_window_t w) {
    // Window trees are shallow; the bound only guards against a confused server.
    for (int depth = 0; depth < 64; ++depth) {
        auto* tree = xcb_query_tree_reply(c.c, xcb_query_tree(c.c, w), nullptr);
        if (!tree) {
            check_connection(c);
            return XCB_NONE;  // gone in the meantime
        }
        xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == c.root) return w;
        if (parent == XCB_NONE) return XCB_NONE;  // another screen's root
        w = parent;
    }
    return XCB_NONE;
}

std::vector<xcb_window_t> X11Platform::children_of(Connection& c, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    auto* tree = xcb_query_tree_reply(c.c, xcb_query_tree(c.c, w), nullptr);
    if (!tree) {
        check_connection(c);
        return out;
    }
    xcb_window_t* kids = xcb_query_tree_children(tree);
    out.assign(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

bool X11Platform::is_client(Connection& c, xcb_window_t w) {
    for (xcb_atom_t atom : {c.wm_state, static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
        Property p;
        if (atom == XCB_NONE) continue;
        if (c.get(w, atom, XCB_GET_PROPERTY_TYPE_ANY, p) == PropertyStatus::lost) check_connection(c);
        if (p.type != XCB_NONE) return true;
    }
    return false;
}

std::int64_t X11Platform::get_window_process_id(WindowHandle window) {
    if (!is_x_window(window)) throw ProcessGoneError("Fenster " + hex_window(window) + " existiert nicht");
    auto w = static_cast<std::uint32_t>(window);
    std::lock_guard lock(mutex_);
    Connection& c = connection();
    // XRes answers for the client slot named by the id's upper bits, even
    // when the window itself is gone and the slot belongs to someone else now.
    if (!window_exists(c, w)) throw ProcessGoneError("Fenster " + hex_window(window) + " existiert nicht mehr");
    if (std::int64_t pid = socket_pid(c, w); pid > 0) return pid;
    return declared_pid(c, w);
}

bool X11Platform::window_exists(Connection& c, std::uint32_t w) {
    xcb_generic_error_t* error = nullptr;
    auto* attrs = xcb_get_window_attributes_reply(c.c, xcb_get_window_attributes(c.c, w), &error);
    bool bad_window = !attrs && error && error->error_code == X_BAD_WINDOW;
    std::free(attrs);
    std::free(error);
    if (!bad_window) check_connection(c);
    return !bad_window;
}

std::int64_t X11Platform::socket_pid(Connection& c, std::uint32_t w) {
    // The server knows the pid from the client's socket; the client can't fake it.
    if (!c.have_res) return 0;
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_res_query_client_ids_reply(c.c, xcb_res_query_client_ids(c.c, 1, &spec), &error);
    std::free(error);
    if (!reply) {
        check_connection(c);
        return 0;
    }
    std::int64_t pid = 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply); it.rem && pid == 0; xcb_res_client_id_value_next(&it))
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            pid = *xcb_res_client_id_value_value(it.data);
    std::free(reply);
    return pid;
}

std::int64_t X11Platform::declared_pid(Connection& c, std::uint32_t w) {
    // Remote clients have no socket pid: trust what the client says of itself.
    Property wm_pid;
    PropertyStatus status = c.get(w, c.net_wm_pid, XCB_ATOM_CARDINAL, wm_pid);
    if (status == PropertyStatus::lost) check_connection(c);
    if (status == PropertyStatus::bad_window) throw ProcessGoneError("Fenster " + hex_window(w) + " existiert nicht mehr");
    std::uint32_t pid = 0;
    if (wm_pid.format == 32 && wm_pid.bytes.size() >= 4) std::memcpy(&pid, wm_pid.bytes.data(), 4);
    if (pid == 0) throw ProcessGoneError("Kein Prozess zu Fenster " + hex_window(w) + " bekannt");
    return pid;
}

std::string X11Platform::get_process_executable(std::int64_t pid) { return read_process_executable(pid); }

std::string read_process_executable(std::int64_t pid) {
    if (pid <= 0) throw ProcessGoneError("Ungültige Prozess-ID " + std::to_string(pid));
    const std::string proc_dir = "/proc/" + std::to_string(pid);
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink((proc_dir + "/exe").c_str(), buf.data(), buf.size());
        if (n >= 0 && static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        if (n >= 0) {
            buf.resize(buf.size() * 2);
            continue;
        }
        int err = errno;
        if (err == EACCES || err == EPERM)
            throw AccessDeniedError("Zugriff auf Prozess " + std::to_string(pid) + " verweigert");
        if (err == ENOENT || err == ESRCH) {
            struct stat st {};
            if (::stat(proc_dir.c_str(), &st) != 0 || process_is_zombie(proc_dir))
                throw ProcessGoneError("Prozess " + std::to_string(pid) + " existiert nicht mehr");
            throw std::runtime_error("Prozess " + std::to_string(pid) + " hat keine ausführbare Datei");
        }
        throw std::runtime_error("Prozess " + std::to_string(pid) + ": " + std::strerror(err));
    }
    // A binary replaced on disk (an update) still names its old path.
    static const std::string deleted = " (deleted)";
    if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
        buf.resize(buf.size() - deleted.size());
    return buf;
}

std::optional<RgbaImage> X11Platform::app_icon_rgba32(const std::string&, WindowHandle window) {
    if (!is_x_window(window)) return std::nullopt;
    std::lock_guard lock(mutex_);
    Connection& c = connection();
    // Icons of 256 pixels and more are common; read up to 2 MiB of words.
    xcb_generic_error_t* error = nullptr;
    auto cookie = xcb_get_property(c.c, 0, static_cast<xcb_window_t>(window), c.intern("_NET_WM_ICON"),
                                   XCB_ATOM_CARDINAL, 0, 1u << 19);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c.c, cookie, &error);
    std::free(error);
    if (!reply) {
        check_connection(c);
        return std::nullopt;  // the window is gone: no icon this time
    }
    std::vector<Icon> icons;
    if (reply->format == 32) {
        auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        icons = parse_net_wm_icon(words, static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4);
    }
    std::free(reply);
    IconPair pair = choose_icons(std::move(icons));
    if (!pair.large) return std::nullopt;
    return render_to_32(*pair.large);
}

std::optional<std::chrono::milliseconds> X11Platform::idle_time() {
    std::lock_guard lock(mutex_);
    try {
        Connection& c = connection();
        if (!c.have_screensaver) return std::nullopt;
        auto* info = xcb_screensaver_query_info_reply(c.c, xcb_screensaver_query_info(c.c, c.root), nullptr);
        if (!info) {
            check_connection(c);
            return std::nullopt;
        }
        const std::chrono::milliseconds idle{info->ms_since_user_input};
        std::free(info);
        return idle;
    } catch (const WindowServiceError&) {
        // The server is gone: the foreground query that follows says so.
        return std::nullopt;
    }
}

// The window the window manager sees: Tk's wrapper, the parent of the
// toplevel's own window (the window itself when it has no wrapper).
static xcb_window_t managed_window(xcb_connection_t* c, xcb_window_t own) {
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, own), nullptr);
    if (!tree) return XCB_WINDOW_NONE;
    xcb_window_t wrapper = tree->parent == tree->root ? own : tree->parent;
    std::free(tree);
    return wrapper;
}

void X11Platform::change_wrapper(const ToplevelWindow& window,
                                 const std::function<void(Connection&, std::uint32_t)>& change) {
    if (!is_x_window(window.native_id)) return;
    try {
        std::lock_guard lock(mutex_);
        Connection& c = connection();
        xcb_window_t wrapper = managed_window(c.c, static_cast<xcb_window_t>(window.native_id));
        if (wrapper == XCB_WINDOW_NONE) return;
        change(c, wrapper);
        xcb_flush(c.c);
    } catch (...) {
        // Only hints: the window manager may not care, and that is fine.
    }
}

void X11Platform::enable_dark_title_bar(const ToplevelWindow& window) {
    change_wrapper(window, [](Connection& c, xcb_window_t wrapper) {
        static const char dark[] = "dark";
        xcb_change_property(c.c, XCB_PROP_MODE_REPLACE, wrapper, c.intern("_GTK_THEME_VARIANT"), c.utf8_string, 8,
                            sizeof dark - 1, dark);
    });
}

void X11Platform::mark_window_owner(const ToplevelWindow& window) {
    // Tk sets WM_CLIENT_MACHINE, which gives the pid its meaning.
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    change_wrapper(window, [pid](Connection& c, xcb_window_t wrapper) {
        xcb_change_property(c.c, XCB_PROP_MODE_REPLACE, wrapper, c.net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    });
}

void X11Platform::shell_open(const std::string& path) { opener_.open(path); }

std::unique_ptr<AutostartEntry> X11Platform::autostart_entry() {
    return std::make_unique<AutostartFile>(
        utf8_path(fs_path(autostart_folder()) / AUTOSTART_ENTRY_NAME),
        [](const std::string& path, const std::string& program, const std::string& working_directory,
           const std::string& description) {
            replace_file(path, desktop_entry_text(program, {}, working_directory, description));
        });
}

std::vector<Icon> parse_net_wm_icon(const std::uint32_t* words, std::size_t count) {
    constexpr std::uint32_t MAX_SIDE = 1024;
    std::vector<Icon> icons;
    std::size_t i = 0;
    while (i + 2 <= count) {
        std::uint32_t w = words[i], h = words[i + 1];
        if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) break;
        std::size_t n = static_cast<std::size_t>(w) * h;
        if (count - i - 2 < n) break;
        Icon icon{static_cast<int>(w), static_cast<int>(h), std::vector<std::uint32_t>(words + i + 2, words + i + 2 + n)};
        icons.push_back(std::move(icon));
        i += 2 + n;
    }
    return icons;
}

IconPair choose_icons(std::vector<Icon> icons) {
    IconPair pair;
    auto side = [](const Icon& icon) { return std::min(icon.width, icon.height); };
    for (const Icon& icon : icons) {
        if (!pair.small || side(icon) < side(*pair.small)) pair.small = icon;
        bool big_enough = side(icon) >= 32;
        if (!pair.large) {
            pair.large = icon;
            continue;
        }
        bool large_big_enough = side(*pair.large) >= 32;
        if (big_enough && (!large_big_enough || side(icon) < side(*pair.large))) pair.large = icon;
        else if (!big_enough && !large_big_enough && side(icon) > side(*pair.large)) pair.large = icon;
    }
    return pair;
}

RgbaImage render_to_32(const Icon& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.argb.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height))
        throw std::runtime_error("Symbol ohne gültige Pixel");
    RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    for (int ty = 0; ty < 32; ++ty) {
        for (int tx = 0; tx < 32; ++tx) {
            // The source area this target pixel covers, at least one pixel.
            int x0 = tx * icon.width / 32, x1 = std::max(x0 + 1, (tx + 1) * icon.width / 32);
            int y0 = ty * icon.height / 32, y1 = std::max(y0 + 1, (ty + 1) * icon.height / 32);
            double a = 0, r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    std::uint32_t p = icon.argb[static_cast<std::size_t>(y) * icon.width + x];
                    double pa = (p >> 24) & 0xff;
                    a += pa;
                    r += ((p >> 16) & 0xff) * pa;
                    g += ((p >> 8) & 0xff) * pa;
                    b += (p & 0xff) * pa;
                }
            double n = (x1 - x0) * (y1 - y0);
            std::uint8_t* o = &image.pixels[static_cast<std::size_t>(ty * 32 + tx) * 4];
            o[0] = a > 0 ? static_cast<std::uint8_t>(std::lround(r / a)) : 0;
            o[1] = a > 0 ? static_cast<std::uint8_t>(std::lround(g / a)) : 0;
            o[2] = a > 0 ? static_cast<std::uint8_t>(std::lround(b / a)) : 0;
            o[3] = static_cast<std::uint8_t>(std::lround(a / n));
        }
    }
    return image;
}

}  // namespace dayweave
