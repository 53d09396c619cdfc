#include "platform/x11/sni_tray.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "common/diag.hpp"

namespace dayweave {
namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
constexpr const char* INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr guint32 MENU_REVISION = 1;  // the menu never changes while the icon lives

// What the two objects offer. GDBus checks incoming calls against it, so the
// handlers below only see known methods with the right argument types.
constexpr const char* INTROSPECTION = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg type="s"/></signal>
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <method name="GetLayout">
   <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/>
   <arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
   <arg type="u" direction="in"/>
  </method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemActivationRequested"><arg type="i"/><arg type="u"/></signal>
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
 </interface>
</node>)xml";

std::atomic<unsigned> next_item_number{1};

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// One a(iiay) entry: ARGB words in network byte order, as hosts expect.
// An image whose size does not match its bytes gives no entry.
GVariant* make_pixmap(const RgbaImage& image) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    bool sane = image.width > 0 && image.height > 0 && image.width <= 16384 && image.height <= 16384 &&
                image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
    if (sane) {
        std::vector<std::uint8_t> argb(image.pixels.size());
        for (size_t p = 0; p < argb.size(); p += 4) {
            argb[p] = image.pixels[p + 3];
            argb[p + 1] = image.pixels[p];
            argb[p + 2] = image.pixels[p + 1];
            argb[p + 3] = image.pixels[p + 2];
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
    }
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// dbusmenu reads one underscore as a mnemonic mark.
std::string menu_label(const std::string& label) {
    std::string out;
    for (char c : label) {
        if (c == '_') out.push_back('_');
        out.push_back(c);
    }
    return out;
}

std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    const gchar* text = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
}

std::vector<gint32> ints_of(GVariant* array) {
    std::vector<gint32> out;
    GVariantIter iter;
    gint32 value = 0;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "i", &value)) out.push_back(value);
    return out;
}

bool wanted(const std::vector<std::string>& names, const char* name) {
    if (names.empty()) return true;
    for (const auto& n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

struct SniTray::State {
    State(std::string name_, const RgbaImage& image_, std::string tooltip_, std::vector<TrayMenuItem> items_,
          TrayPost post_, std::function<void(bool)> on_host_change_)
        : name(std::move(name_)),
          tooltip(std::move(tooltip_)),
          pixmap(make_pixmap(image_)),
          items(std::move(items_)),
          post(std::move(post_)),
          on_host_change(std::move(on_host_change_)) {
        service = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                  std::to_string(next_item_number++);
    }
    ~State() {
        g_variant_unref(pixmap);
        if (info) g_dbus_node_info_unref(info);
        if (loop) g_main_loop_unref(loop);
        g_object_unref(cancellable);
        g_main_context_unref(context);
    }

    // Set before the thread starts, read-only afterwards.
    std::string name, tooltip, service;
    GVariant* pixmap;  // the image as IconPixmap serves it
    std::vector<TrayMenuItem> items;
    TrayPost post;
    std::function<void(bool)> on_host_change;
    GMainContext* context = g_main_context_new();
    GCancellable* cancellable = g_cancellable_new();

    std::atomic<bool> host{false};

    // The tray thread's alone.
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* info = nullptr;
    GDBusConnection* connection = nullptr;
    guint item_object = 0, menu_object = 0, own_id = 0, watch_id = 0, signal_id = 0;
    gulong closed_handler = 0;
    std::string watcher;      // unique name of the watcher now on the bus, empty when none
    bool registered = false;  // that watcher accepted the item
    unsigned generation = 0;  // raised whenever the watcher comes or goes
    bool torn_down = false;
};

namespace {

using State = SniTray::State;

// Hands `fn` to the GUI thread. A poster whose interpreter is gone throws:
// the GUI is ending then, and the action has nothing left to act on.
void post_safely(State& s, std::function<void()> fn) {
    if (!fn || !s.post) return;
    try {
        s.post(std::move(fn));
    } catch (...) {
    }
}

// Tray thread. Posts the change, never the unchanged state.
void set_host(State& s, bool present) {
    if (s.host.exchange(present) == present || !s.on_host_change) return;
    post_safely(s, [cb = s.on_host_change, present] { cb(present); });
}

void run_default(State& s) {
    for (const auto& item : s.items)
        if (item.is_default) return post_safely(s, item.action);
}

// ---- asking the watcher --------------------------------------------------

// A reply belongs to the watcher that was on the bus when the call went out.
struct Pending {
    State* state;
    unsigned generation;
};

State* current(Pending* p, GError* error) {
    State* s = p->state;
    bool stale = cancelled(error) || s->torn_down || p->generation != s->generation;
    delete p;
    return stale ? nullptr : s;
}

void on_host_property(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    State* s = current(static_cast<Pending*>(data), error);
    if (s && s->registered) {
        // A watcher without the property: its acceptance is all we can know.
        bool present = true;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) present = g_variant_get_boolean(value);
            g_variant_unref(value);
        }
        set_host(*s, present);
    }
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
}

void query_host(State& s) {
    g_dbus_connection_call(s.connection, s.watcher.c_str(), WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", WATCHER_NAME, "IsStatusNotifierHostRegistered"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, s.cancellable, on_host_property,
                           new Pending{&s, s.generation});
}

void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    State* s = current(static_cast<Pending*>(data), error);
    if (s) {
        s->registered = reply != nullptr;
        if (reply) {
            query_host(*s);
        } else {
            diag(std::string("Infobereich hat das Symbol nicht angenommen: ") + error->message);
            set_host(*s, false);
        }
    }
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
}

void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner, gpointer data) {
    auto& s = *static_cast<State*>(data);
    ++s.generation;
    s.watcher = owner;
    s.registered = false;
    g_dbus_connection_call(connection, owner, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", s.service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           s.cancellable, on_registered, new Pending{&s, s.generation});
}

// The watcher is gone, or the bus with it: a reply still on its way is stale.
void forget_watcher(State& s) {
    ++s.generation;
    s.watcher.clear();
    s.registered = false;
    set_host(s, false);
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) { forget_watcher(*static_cast<State*>(data)); }

// StatusNotifierHostRegistered / ...Unregistered: a panel came or went while
// the watcher stayed. Only the watcher we registered with is heard.
void on_watcher_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* member,
                       GVariant*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (!s.registered || s.watcher != sender || std::strncmp(member, "StatusNotifierHost", 18) != 0) return;
    query_host(s);
}

void on_name_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.watch_id) return;  // acquired again after a loss: the watch still runs
    s.watch_id = g_bus_watch_name_on_connection(connection, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher_appeared, on_watcher_vanished, &s, nullptr);
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer data) { set_host(*static_cast<State*>(data), false); }

void on_closed(GDBusConnection*, gboolean, GError* error, gpointer data) {
    auto& s = *static_cast<State*>(data);
    diag(std::string("Verbindung zum Infobereich verloren: ") + (error ? error->message : "Sitzungsbus beendet"));
    forget_watcher(s);
}

// ---- the item ----------------------------------------------------------

void item_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer data) {
    auto& s = *static_cast<State*>(data);
    // Hosts that treat the icon as a button call Activate on a left click,
    // some SecondaryActivate on a middle click: both show the window.
    if (!std::strcmp(method, "Activate") || !std::strcmp(method, "SecondaryActivate")) run_default(s);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                        gpointer data) {
    auto& s = *static_cast<State*>(data);
    std::string p = property;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id" || p == "Title") return g_variant_new_string(s.name.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return g_variant_ref(s.pixmap);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (p == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             s.tooltip.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(SNI_MENU_PATH);
    return g_variant_new_string("");  // the icon, overlay and attention names and the theme path
}

// ---- the menu ------------------------------------------------------------
// Id 0 is the root, the items follow from 1 in the caller's order.

bool menu_id_known(const State& s, gint32 id) { return id >= 0 && static_cast<size_t>(id) <= s.items.size(); }

GVariant* menu_properties(const State& s, gint32 id, const std::vector<std::string>& names) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        if (wanted(names, "children-display"))
            g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        const TrayMenuItem& item = s.items[static_cast<size_t>(id - 1)];
        if (wanted(names, "label"))
            g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(menu_label(item.label).c_str()));
        if (wanted(names, "enabled")) g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(TRUE));
        if (wanted(names, "visible")) g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&builder);
}

// `depth` -1 (or any negative number a client sends) means the whole tree,
// 0 the node alone. A negative depth stays -1 below the root, so no client
// value can be counted down past the type's end.
GVariant* menu_layout(const State& s, gint32 id, gint32 depth, const std::vector<std::string>& names) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
        const gint32 below = depth < 0 ? -1 : depth - 1;
        for (size_t i = 0; i < s.items.size(); ++i)
            g_variant_builder_add(&children, "v", menu_layout(s, static_cast<gint32>(i + 1), below, names));
    }
    return g_variant_new("(i@a{sv}av)", id, menu_properties(s, id, names), &children);
}

// Runs the action of a clicked item; false for an unknown id.
bool menu_event(State& s, gint32 id, const char* event) {
    if (!menu_id_known(s, id)) return false;
    if (id > 0 && !std::strcmp(event, "clicked")) post_safely(s, s.items[static_cast<size_t>(id - 1)].action);
    return true;
}

void unknown_item(GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_dbus_error(invocation, INVALID_ARGS, "Unbekannter Menüeintrag");
}

void menu_get_layout(State& s, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 parent = 0, depth = 0;
    GVariant* name_array = nullptr;
    g_variant_get(params, "(ii@as)", &parent, &depth, &name_array);
    std::vector<std::string> names = strings_of(name_array);
    g_variant_unref(name_array);
    if (!menu_id_known(s, parent)) return unknown_item(invocation);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@(ia{sv}av))", MENU_REVISION, menu_layout(s, parent, depth, names)));
}

// No ids: every item.
void menu_get_group_properties(State& s, GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* id_array = g_variant_get_child_value(params, 0);
    GVariant* name_array = g_variant_get_child_value(params, 1);
    std::vector<gint32> ids = ints_of(id_array);
    std::vector<std::string> names = strings_of(name_array);
    g_variant_unref(id_array);
    g_variant_unref(name_array);
    if (ids.empty())
        for (size_t i = 0; i <= s.items.size(); ++i) ids.push_back(static_cast<gint32>(i));
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
    for (gint32 id : ids)
        if (menu_id_known(s, id)) g_variant_builder_add(&builder, "(i@a{sv})", id, menu_properties(s, id, names));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
}

void menu_get_property(State& s, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    GVariant* value = nullptr;
    if (menu_id_known(s, id)) {
        GVariant* props = g_variant_ref_sink(menu_properties(s, id, {name}));
        value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(props);
    }
    if (!value)
        return g_dbus_method_invocation_return_dbus_error(invocation, INVALID_ARGS, "Unbekannte Eigenschaft");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
    g_variant_unref(value);
}

void menu_event_method(State& s, GVariant* params, GDBusMethodInvocation* invocation) {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    if (!menu_event(s, id, event)) return unknown_item(invocation);
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Answers the ids it does not know; fails only when it knows none of them.
void menu_event_group(State& s, GVariant* params, GDBusMethodInvocation* invocation) {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    std::vector<gint32> unknown;
    size_t total = 0;
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        ++total;
        if (!menu_event(s, id, event)) unknown.push_back(id);
    }
    g_variant_iter_free(events);
    if (total > 0 && unknown.size() == total) return unknown_item(invocation);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, unknown.data(),
                                                                     unknown.size(), sizeof(gint32))));
}

// The menu never changes, so no item needs an update before it is shown.
void menu_about_to_show(State&, GVariant*, GDBusMethodInvocation* invocation) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void menu_about_to_show_group(State& s, GVariant* params, GDBusMethodInvocation* invocation) {
    GVariant* id_array = g_variant_get_child_value(params, 0);
    std::vector<gint32> unknown;
    for (gint32 id : ints_of(id_array))
        if (!menu_id_known(s, id)) unknown.push_back(id);
    g_variant_unref(id_array);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, unknown.data(), unknown.size(),
                                                            sizeof(gint32))));
}

void menu_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                 GDBusMethodInvocation* invocation, gpointer data) {
    using Handler = void (*)(State&, GVariant*, GDBusMethodInvocation*);
    static const std::pair<const char*, Handler> handlers[] = {
        {"GetLayout", menu_get_layout},
        {"GetGroupProperties", menu_get_group_properties},
        {"GetProperty", menu_get_property},
        {"Event", menu_event_method},
        {"EventGroup", menu_event_group},
        {"AboutToShow", menu_about_to_show},
        {"AboutToShowGroup", menu_about_to_show_group},
    };
    for (const auto& [name, handler] : handlers)
        if (!std::strcmp(method, name)) return handler(*static_cast<State*>(data), params, invocation);
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                        gpointer) {
    std::string p = property;
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

const GDBusInterfaceVTable ITEM_VTABLE = {item_method, item_property, nullptr, {}};
const GDBusInterfaceVTable MENU_VTABLE = {menu_method, menu_property, nullptr, {}};

// ---- the tray thread -------------------------------------------------------

// The session bus the desktop gives us: the address in the environment, or
// the systemd user bus's socket in the runtime folder. Never GIO's last
// resort, X11 autolaunch: it starts a bus daemon of its own that outlives
// the program, and a bus nobody else is on has no tray host anyway.
gchar* session_bus_address(GCancellable* cancellable, GError** error) {
    if (const char* given = g_getenv("DBUS_SESSION_BUS_ADDRESS"); given && *given)
        return g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, error);
    if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        gchar* socket_path = g_build_filename(runtime, "bus", nullptr);
        GStatBuf st;
        const bool listening = g_stat(socket_path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
        gchar* escaped = listening ? g_dbus_address_escape_value(socket_path) : nullptr;
        g_free(socket_path);
        if (escaped) {
            gchar* address = g_strconcat("unix:path=", escaped, nullptr);
            g_free(escaped);
            return address;
        }
    }
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                        "keine Sitzungs-D-Bus-Adresse (DBUS_SESSION_BUS_ADDRESS nicht gesetzt)");
    return nullptr;
}

// Tray thread: reaches the session bus, exports both objects and asks for
// the item's name. False, after one diagnostic line, when there is no bus.
bool start_serving(State& s) {
    GError* error = nullptr;
    gchar* address = session_bus_address(s.cancellable, &error);
    if (address) {
        s.connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, s.cancellable, &error);
        g_free(address);
    }
    if (!s.connection) {
        if (!cancelled(error)) diag(std::string("Kein Infobereich verfügbar: ") + error->message);
        g_error_free(error);
        return false;
    }
    // A private connection: when the bus goes away, only the icon goes with it.
    g_dbus_connection_set_exit_on_close(s.connection, FALSE);
    s.closed_handler = g_signal_connect(s.connection, "closed", G_CALLBACK(on_closed), &s);

    s.info = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    s.item_object = g_dbus_connection_register_object(s.connection, SNI_ITEM_PATH,
                                                      g_dbus_node_info_lookup_interface(s.info, ITEM_INTERFACE),
                                                      &ITEM_VTABLE, &s, nullptr, nullptr);
    s.menu_object = g_dbus_connection_register_object(s.connection, SNI_MENU_PATH,
                                                      g_dbus_node_info_lookup_interface(s.info, MENU_INTERFACE),
                                                      &MENU_VTABLE, &s, nullptr, nullptr);
    s.signal_id = g_dbus_connection_signal_subscribe(s.connection, nullptr, WATCHER_NAME, nullptr, WATCHER_PATH,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, &s, nullptr);
    s.own_id = g_bus_own_name_on_connection(s.connection, s.service.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                            on_name_acquired, on_name_lost, &s, nullptr);
    return true;
}

// Tray thread, inside its loop. Releasing the name waits for the bus's
// answer, so the icon is gone from every host once stop() returns.
gboolean teardown(gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.torn_down) return G_SOURCE_REMOVE;
    s.torn_down = true;
    s.host = false;  // nobody is told: the application is ending the icon
    if (s.connection) {
        g_signal_handler_disconnect(s.connection, s.closed_handler);
        g_dbus_connection_signal_unsubscribe(s.connection, s.signal_id);
        if (s.watch_id) g_bus_unwatch_name(s.watch_id);
        g_bus_unown_name(s.own_id);
        g_dbus_connection_unregister_object(s.connection, s.item_object);
        g_dbus_connection_unregister_object(s.connection, s.menu_object);
        g_dbus_connection_close_sync(s.connection, nullptr, nullptr);
    }
    if (s.loop) g_main_loop_quit(s.loop);
    return G_SOURCE_REMOVE;
}

void run(std::shared_ptr<State> s) {
    pthread_setname_np(pthread_self(), "dayweave-tray");  // as listed by ps and debuggers
    g_main_context_push_thread_default(s->context);
    if (start_serving(*s)) {
        s->loop = g_main_loop_new(s->context, FALSE);
        g_main_loop_run(s->loop);
        // Replies of cancelled calls are still queued; they find the state torn down.
        for (int i = 0; i < 100 && g_main_context_iteration(s->context, FALSE); ++i) {
        }
        g_clear_object(&s->connection);
    }
    g_main_context_pop_thread_default(s->context);
}

}  // namespace

SniTray::SniTray(std::string name, RgbaImage image, std::string tooltip, std::vector<TrayMenuItem> items,
                 TrayPost post, std::function<void(bool)> on_host_change)
    : state_(std::make_shared<State>(std::move(name), std::move(image), std::move(tooltip), std::move(items),
                                     std::move(post), std::move(on_host_change))) {
    thread_ = std::thread([s = state_] { run(s); });
}

SniTray::~SniTray() { stop(); }

void SniTray::stop() {
    std::lock_guard lock(stop_mutex_);
    if (!thread_.joinable()) return;
    g_cancellable_cancel(state_->cancellable);  // also ends a connection attempt that hangs
    g_main_context_invoke(state_->context, teardown, state_.get());
    // From one of the icon's own callbacks the thread cannot wait for itself;
    // it ends when the callback returns, holding the state until then.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

bool SniTray::host_present() const { return state_->host; }

const std::string& SniTray::service_name() const { return state_->service; }

}  // namespace dayweave
