#pragma once
// The desktop side of a tray icon, for tests: a private session bus, a
// StatusNotifierWatcher as a panel runs it, and plain blocking calls.
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.hpp"

namespace dayweave::testing {

// A dbus-daemon of the test's own, named by DBUS_SESSION_BUS_ADDRESS while
// the object lives, so parallel tests never meet on one bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();  // ends the daemon and restores the variable
    void kill();    // ends the daemon now: the session bus goes away
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }
    pid_t pid() const { return pid_; }

private:
    std::string address_;
    pid_t pid_ = -1;
    std::optional<ScopedEnv> address_variable_;  // set once the daemon runs
};

struct WatcherOptions {
    bool host_registered = true;     // what IsStatusNotifierHostRegistered says
    bool has_host_property = true;   // false: the property does not exist
    bool refuse_items = false;       // RegisterStatusNotifierItem answers with an error
};

struct Registration {
    std::string service;  // the argument of RegisterStatusNotifierItem
    std::string sender;   // unique name of the caller
};

// Owns org.kde.StatusNotifierWatcher on `address`, served on a thread of its
// own; gone from the bus when the object is destroyed.
class TestWatcher {
public:
    explicit TestWatcher(const std::string& address, WatcherOptions options = {});
    ~TestWatcher();
    TestWatcher(const TestWatcher&) = delete;
    TestWatcher& operator=(const TestWatcher&) = delete;

    // The registrations so far once there are at least `count`, or nothing after `timeout`.
    std::optional<std::vector<Registration>> wait_registrations(size_t count, std::chrono::milliseconds timeout);
    // True once IsStatusNotifierHostRegistered has been read `count` times.
    bool wait_host_reads(size_t count, std::chrono::milliseconds timeout);
    // Changes the property and sends StatusNotifierHostRegistered or
    // ...Unregistered, after the replies the watcher has already given.
    void set_host_registered(bool registered);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// Blocking calls from the test thread on a connection of its own.
class BusClient {
public:
    explicit BusClient(const std::string& address);
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // The reply, or nothing with the error's text in `error`.
    std::optional<Variant> call(const std::string& destination, const std::string& path, const std::string& interface,
                                const std::string& method, GVariant* parameters, std::string* error = nullptr);
    // The property's value (unwrapped); throws when it can't be read.
    Variant property(const std::string& destination, const std::string& path, const std::string& interface,
                     const std::string& name);
    bool has_owner(const std::string& name);
    std::string owner(const std::string& name);  // empty when none

private:
    GDBusConnection* connection_ = nullptr;
};

// The one icon pixmap of the StatusNotifierItem `service` serves: its size
// and its ARGB bytes as sent. Throws unless the property is an a(iiay) with
// exactly one pixmap.
struct ItemPixmap {
    gint32 width = 0, height = 0;
    std::vector<std::uint8_t> argb;
};
ItemPixmap read_item_pixmap(BusClient& client, const std::string& service);

// Waits until `done` holds, looking again every few milliseconds.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace dayweave::testing
