#include "support/sni_test_watcher.hpp"

#include <signal.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

#include "support/child_process.hpp"

namespace dayweave::testing {
namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";

// The watcher's interface, with or without the host property (some
// watchers lack it).
std::string watcher_xml(bool has_host_property) {
    return std::string(R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>)xml") +
           (has_host_property ? R"xml(<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>)xml"
                              : "") +
           "</interface></node>";
}

GDBusConnection* connect_to(const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!c) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("Bus nicht erreichbar: " + message);
    }
    return c;
}

// RequestName and ReleaseName wait for the bus, so the name's state is
// settled when they return.
void request_name(GDBusConnection* c, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 result = 0;
    if (reply) g_variant_get(reply, "(u)", &result);
    if (reply) g_variant_unref(reply);
    if (result != 1) throw std::runtime_error(std::string("Name nicht erhalten: ") + name);
}

void release_name(GDBusConnection* c, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", name),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

}  // namespace

// ---- PrivateBus ------------------------------------------------------------

PrivateBus::PrivateBus() {
    ChildProcess daemon({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"});
    auto address = daemon.read_line(5000);
    auto pid = daemon.read_line(5000);
    daemon.wait(5000);
    if (!address || !pid || address->empty()) throw std::runtime_error("dbus-daemon ist nicht gestartet");
    address_ = *address;
    pid_ = static_cast<pid_t>(std::stol(*pid));
    address_variable_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateBus::~PrivateBus() {
    address_variable_.reset();
    kill();
}

void PrivateBus::kill() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    pid_ = -1;
}

// ---- TestWatcher -----------------------------------------------------------

struct TestWatcher::State {
    WatcherOptions options;
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint object = 0;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Registration> registrations;
    bool host_registered = true;
    size_t host_reads = 0;

    ~State() {
        if (info) g_dbus_node_info_unref(info);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

namespace {

void watcher_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& s = *static_cast<TestWatcher::State*>(data);
    if (std::string(method) != "RegisterStatusNotifierItem")
        return g_dbus_method_invocation_return_value(invocation, nullptr);
    if (s.options.refuse_items)
        return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                          "kein Platz");
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    {
        std::lock_guard lock(s.mutex);
        s.registrations.push_back({service, sender});
    }
    s.changed.notify_all();
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* watcher_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                           gpointer data) {
    auto& s = *static_cast<TestWatcher::State*>(data);
    std::string p = name;
    std::lock_guard lock(s.mutex);
    if (p == "IsStatusNotifierHostRegistered") {
        ++s.host_reads;
        s.changed.notify_all();
        return g_variant_new_boolean(s.host_registered);
    }
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& r : s.registrations) g_variant_builder_add(&items, "s", r.service.c_str());
    return g_variant_builder_end(&items);
}

const GDBusInterfaceVTable WATCHER_VTABLE = {watcher_method, watcher_property, nullptr, {}};

}  // namespace

TestWatcher::TestWatcher(const std::string& address, WatcherOptions options) : state_(std::make_shared<State>()) {
    state_->options = options;
    state_->host_registered = options.host_registered;
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([s = state_, address, &ready] {
        g_main_context_push_thread_default(s->context);
        try {
            s->connection = connect_to(address);
            s->info = g_dbus_node_info_new_for_xml(watcher_xml(s->options.has_host_property).c_str(), nullptr);
            s->object = g_dbus_connection_register_object(s->connection, WATCHER_PATH,
                                                          g_dbus_node_info_lookup_interface(s->info, WATCHER_NAME),
                                                          &WATCHER_VTABLE, s.get(), nullptr, nullptr);
            request_name(s->connection, WATCHER_NAME);
            ready.set_value();
        } catch (...) {
            ready.set_exception(std::current_exception());
            g_main_context_pop_thread_default(s->context);
            return;
        }
        g_main_loop_run(s->loop);
        g_main_context_pop_thread_default(s->context);
    });
    try {
        started.get();
    } catch (...) {
        thread_.join();
        throw;
    }
}

TestWatcher::~TestWatcher() {
    auto s = state_;
    g_main_context_invoke(
        s->context,
        [](gpointer data) -> gboolean {
            auto* st = static_cast<State*>(data);
            release_name(st->connection, WATCHER_NAME);
            g_dbus_connection_unregister_object(st->connection, st->object);
            g_dbus_connection_close_sync(st->connection, nullptr, nullptr);
            g_clear_object(&st->connection);
            g_main_loop_quit(st->loop);
            return G_SOURCE_REMOVE;
        },
        s.get());
    thread_.join();
}

std::optional<std::vector<Registration>> TestWatcher::wait_registrations(size_t count,
                                                                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_for(lock, timeout, [&] { return state_->registrations.size() >= count; }))
        return std::nullopt;
    return state_->registrations;
}

bool TestWatcher::wait_host_reads(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->host_reads >= count; });
}

void TestWatcher::set_host_registered(bool registered) {
    {
        std::lock_guard lock(state_->mutex);
        state_->host_registered = registered;
    }
    // Sent from the watcher's thread, after every reply it has already given.
    g_main_context_invoke(
        state_->context,
        registered ? [](gpointer data) -> gboolean {
            g_dbus_connection_emit_signal(static_cast<State*>(data)->connection, nullptr, WATCHER_PATH, WATCHER_NAME,
                                          "StatusNotifierHostRegistered", nullptr, nullptr);
            return G_SOURCE_REMOVE;
        }
                   : [](gpointer data) -> gboolean {
            g_dbus_connection_emit_signal(static_cast<State*>(data)->connection, nullptr, WATCHER_PATH, WATCHER_NAME,
                                          "StatusNotifierHostUnregistered", nullptr, nullptr);
            return G_SOURCE_REMOVE;
        },
        state_.get());
}

// ---- BusClient -------------------------------------------------------------

BusClient::BusClient(const std::string& address) : connection_(connect_to(address)) {}

BusClient::~BusClient() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

std::optional<Variant> BusClient::call(const std::string& destination, const std::string& path,
                                       const std::string& interface, const std::string& method,
                                       GVariant* parameters, std::string* error_text) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, destination.c_str(), path.c_str(), interface.c_str(),
                                                  method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, &error);
    if (!reply) {
        if (error_text) *error_text = error->message;
        g_error_free(error);
        return std::nullopt;
    }
    return Variant(reply, g_variant_unref);
}

Variant BusClient::property(const std::string& destination, const std::string& path, const std::string& interface,
                            const std::string& name) {
    std::string error;
    auto reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", interface.c_str(), name.c_str()), &error);
    if (!reply) throw std::runtime_error(name + ": " + error);
    GVariant* value = nullptr;
    g_variant_get(reply->get(), "(v)", &value);
    return Variant(value, g_variant_unref);
}

ItemPixmap read_item_pixmap(BusClient& client, const std::string& service) {
    Variant pixmaps = client.property(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
    const std::string type = g_variant_get_type_string(pixmaps.get());
    if (type != "a(iiay)") throw std::runtime_error("IconPixmap of type " + type);
    if (g_variant_n_children(pixmaps.get()) != 1)
        throw std::runtime_error("pixmaps: " + std::to_string(g_variant_n_children(pixmaps.get())));
    ItemPixmap pixmap;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), 0, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
    Variant data(bytes, g_variant_unref);
    gsize size = 0;
    auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(data.get(), &size, 1));
    pixmap.argb.assign(argb, argb + size);
    return pixmap;
}

bool BusClient::has_owner(const std::string& name) { return !owner(name).empty(); }

std::string BusClient::owner(const std::string& name) {
    auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                      g_variant_new("(s)", name.c_str()));
    if (!reply) return {};
    const gchar* owner = nullptr;
    g_variant_get(reply->get(), "(&s)", &owner);
    return owner;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace dayweave::testing
