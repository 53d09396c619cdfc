#include "platform/x11/sni_tray.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>

#include "image/tray_image.hpp"
#include "support/child_process.hpp"
#include "support/sni_test_watcher.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

using namespace std::chrono_literals;
using testing::BusClient;
using testing::PrivateBus;
using testing::TestWatcher;
using testing::Variant;
using testing::wait_until;
using testing::WatcherOptions;

constexpr auto WAIT = 5s;
constexpr const char* ITEM = "org.kde.StatusNotifierItem";
constexpr const char* MENU = "com.canonical.dbusmenu";

// Stands in for the GUI thread: what the tray posts waits here until the
// test runs it.
class GuiQueue {
public:
    TrayPost poster() {
        return [this](std::function<void()> fn) {
            {
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(fn));
                ++posted_;
            }
            wake_.notify_all();
        };
    }
    size_t posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    // Runs posted functions on the calling thread until `done` holds.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = WAIT) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    size_t posted_ = 0;
};

std::string printed(GVariant* value) {
    gchar* text = g_variant_print(value, TRUE);
    std::string out = text;
    g_free(text);
    return out;
}

RgbaImage fallback_tray_image() {
    RgbaImage image = fallback_icon_image();
    return {image.width, image.height, image.pixels};
}

class SniTrayTest : public ::testing::Test {
protected:
    PrivateBus bus;
    BusClient client{bus.address()};
    GuiQueue gui;
    std::vector<std::string> ran;  // actions in the order the GUI ran them
    std::vector<bool> host_changes;
    std::unique_ptr<SniTray> tray;

    void TearDown() override { tray.reset(); }

    void start_tray() {
        std::vector<TrayMenuItem> items = {
            {"Anzeigen", [this] { ran.push_back("Anzeigen"); }, true},
            {"Beenden", [this] { ran.push_back("Beenden"); }, false},
        };
        tray = std::make_unique<SniTray>("Dayweave", fallback_tray_image(), "Dayweave", std::move(items),
                                         gui.poster(), [this](bool present) { host_changes.push_back(present); });
    }
    // The item can be reached once its name is on the bus.
    void start_served_tray() {
        start_tray();
        ASSERT_TRUE(wait_until([&] { return client.has_owner(tray->service_name()); }, WAIT));
    }
    bool host_is(bool present) {
        return gui.run_until([&] { return tray->host_present() == present && !host_changes.empty() &&
                                          host_changes.back() == present; });
    }
    std::optional<Variant> call(const char* path, const char* interface, const char* method, GVariant* parameters,
                                std::string* error = nullptr) {
        return client.call(tray->service_name(), path, interface, method, parameters, error);
    }
};

// ---- registration and host presence ---------------------------------------

TEST_F(SniTrayTest, RegistersWithTheWatcherUnderItsOwnName) {
    struct Case {
        const char* name;
        WatcherOptions options;
    };
    for (const Case& c : {Case{"with host property", {}}, Case{"without host property", {true, false, false}}}) {
        SCOPED_TRACE(c.name);
        host_changes.clear();
        TestWatcher watcher(bus.address(), c.options);
        start_tray();
        auto registrations = watcher.wait_registrations(1, WAIT);
        ASSERT_TRUE(registrations);
        ASSERT_EQ(registrations->size(), 1u);
        const auto& r = registrations->front();
        EXPECT_EQ(r.service, tray->service_name());
        // org.kde.StatusNotifierItem-PID-N, N a number.
        const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-";
        EXPECT_EQ(r.service.rfind(prefix, 0), 0u) << r.service;
        std::string number = r.service.substr(std::min(prefix.size(), r.service.size()));
        EXPECT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << r.service;
        EXPECT_EQ(r.sender, client.owner(r.service));
        ASSERT_TRUE(host_is(true));
        EXPECT_EQ(host_changes, std::vector<bool>{true});
        tray.reset();
    }
}

TEST_F(SniTrayTest, RegistersAgainWhenTheWatcherComesBack) {
    auto watcher = std::make_unique<TestWatcher>(bus.address());
    start_tray();
    ASSERT_TRUE(watcher->wait_registrations(1, WAIT));
    ASSERT_TRUE(host_is(true));

    watcher.reset();  // the panel restarts
    ASSERT_TRUE(host_is(false));

    watcher = std::make_unique<TestWatcher>(bus.address());
    auto registrations = watcher->wait_registrations(1, WAIT);
    ASSERT_TRUE(registrations);
    EXPECT_EQ(registrations->front().service, tray->service_name());
    ASSERT_TRUE(host_is(true));
    EXPECT_EQ(host_changes, (std::vector<bool>{true, false, true}));
}

TEST_F(SniTrayTest, WithoutAWatcherThereIsNoHostUntilOneAppears) {
    start_served_tray();
    EXPECT_FALSE(tray->host_present());
    EXPECT_EQ(gui.posted(), 0u);

    TestWatcher watcher(bus.address());
    ASSERT_TRUE(watcher.wait_registrations(1, WAIT));
    ASSERT_TRUE(host_is(true));
    EXPECT_EQ(host_changes, std::vector<bool>{true});
}

TEST_F(SniTrayTest, HostPresenceFollowsTheWatchersHostProperty) {
    TestWatcher watcher(bus.address(), {false, true, false});
    start_tray();
    ASSERT_TRUE(watcher.wait_registrations(1, WAIT));
    ASSERT_TRUE(watcher.wait_host_reads(1, WAIT));
    // The signal comes after the first answer, so once the tray asks again
    // it has taken that answer in.
    watcher.set_host_registered(false);
    ASSERT_TRUE(watcher.wait_host_reads(2, WAIT));
    EXPECT_FALSE(tray->host_present());

    watcher.set_host_registered(true);
    ASSERT_TRUE(host_is(true));
    watcher.set_host_registered(false);
    ASSERT_TRUE(host_is(false));
    EXPECT_EQ(host_changes, (std::vector<bool>{true, false}));
}

TEST_F(SniTrayTest, RefusedRegistrationLeavesNoHostAndSaysSo) {
    testing::DiagCapture diag;
    TestWatcher watcher(bus.address(), {true, true, true});
    start_tray();
    ASSERT_TRUE(wait_until([&] { return !diag.lines().empty(); }, WAIT));
    ASSERT_EQ(diag.lines().size(), 1u);
    EXPECT_EQ(diag.lines()[0].rfind("Infobereich hat das Symbol nicht angenommen: ", 0), 0u) << diag.lines()[0];
    EXPECT_FALSE(tray->host_present());
    EXPECT_EQ(gui.posted(), 0u);
}

TEST_F(SniTrayTest, StopFromAnotherThreadReturnsPromptlyAndFreesTheName) {
    TestWatcher watcher(bus.address());
    start_tray();
    ASSERT_TRUE(watcher.wait_registrations(1, WAIT));
    ASSERT_TRUE(host_is(true));
    std::string name = tray->service_name();

    std::chrono::steady_clock::duration took{};
    std::thread other([&] {
        auto start = std::chrono::steady_clock::now();
        tray->stop();
        took = std::chrono::steady_clock::now() - start;
    });
    other.join();
    EXPECT_LT(took, 1s);
    // The name is released before stop() returns: no host shows the icon.
    EXPECT_FALSE(client.has_owner(name));
    EXPECT_FALSE(tray->host_present());
    tray->stop();  // a second time: nothing happens
    EXPECT_EQ(host_changes, std::vector<bool>{true});
    EXPECT_EQ(gui.posted(), 1u);  // nobody is told about the end
}

TEST_F(SniTrayTest, LosingTheBusLeavesNoHost) {
    testing::DiagCapture diag;
    {
        TestWatcher watcher(bus.address());
        start_tray();
        ASSERT_TRUE(watcher.wait_registrations(1, WAIT));
        ASSERT_TRUE(host_is(true));
        bus.kill();
        ASSERT_TRUE(host_is(false));
    }
    // The watcher's name may go before the connection is seen closed.
    ASSERT_TRUE(wait_until([&] { return !diag.lines().empty(); }, WAIT));
    ASSERT_EQ(diag.lines().size(), 1u);
    EXPECT_EQ(diag.lines()[0].rfind("Verbindung zum Infobereich verloren: ", 0), 0u) << diag.lines()[0];
    auto start = std::chrono::steady_clock::now();
    tray->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// A backend that runs actions where they are reported: "Beenden" then stops
// the tray from the tray's own thread, which must not wait for itself.
TEST_F(SniTrayTest, ActionMayStopTheTrayFromItsOwnThread) {
    std::atomic<bool> stopped{false};
    tray = std::make_unique<SniTray>(
        "Dayweave", fallback_tray_image(), "Dayweave",
        std::vector<TrayMenuItem>{{"Beenden", [&] { tray->stop(); stopped = true; }, false}},
        [](std::function<void()> fn) { fn(); }, nullptr);
    ASSERT_TRUE(wait_until([&] { return client.has_owner(tray->service_name()); }, WAIT));
    std::string name = tray->service_name();
    // The tray leaves the bus before it can answer.
    call(SNI_MENU_PATH, MENU, "Event", g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_TRUE(wait_until([&] { return stopped.load(); }, WAIT));
    EXPECT_FALSE(client.has_owner(name));
    tray.reset();
}

TEST(SniTrayNoBus, NoSessionBusGivesOneLineAndNoHost) {
    for (const char* address : {"unix:path=/nonexistent/dayweave-test-bus", "kein-bus"}) {
        SCOPED_TRACE(address);
        testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", address);
        testing::DiagCapture diag;
        GuiQueue gui;
        auto start = std::chrono::steady_clock::now();
        auto tray = make_tray("Dayweave", fallback_tray_image(), "Dayweave", {{"Anzeigen", [] {}, true}},
                              gui.poster(), [](bool) {});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        ASSERT_TRUE(wait_until([&] { return !diag.lines().empty(); }, WAIT));
        start = std::chrono::steady_clock::now();
        tray->stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_FALSE(tray->host_present());
        ASSERT_EQ(diag.lines().size(), 1u);
        EXPECT_EQ(diag.lines()[0].rfind("Kein Infobereich verfügbar: ", 0), 0u) << diag.lines()[0];
        EXPECT_EQ(gui.posted(), 0u);
    }
}

// Without a bus address GIO would autolaunch a bus daemon over X11, which
// then outlives the program. A stand-in dbus-launch on the search path
// tells whether the tray tried.
TEST(SniTrayNoBus, NoAddressStartsNoBusOfItsOwn) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "GIO autolaunches only with an X11 display";
    const std::string dir = testing::make_temp_dir("dayweave-no-bus");
    const std::string bin = dir + "/bin", runtime = dir + "/runtime", marker = dir + "/launched";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(runtime);
    testing::write_file(bin + "/dbus-launch", "#!/bin/sh\necho \"$@\" > '" + marker + "'\nexit 1\n");
    std::filesystem::permissions(bin + "/dbus-launch", std::filesystem::perms::owner_all);
    {
        testing::ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        testing::ScopedEnv empty_runtime("XDG_RUNTIME_DIR", runtime);
        testing::ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
        testing::DiagCapture diag;
        GuiQueue gui;
        auto tray = make_tray("Dayweave", fallback_tray_image(), "Dayweave", {{"Anzeigen", [] {}, true}},
                              gui.poster(), [](bool) {});
        ASSERT_TRUE(wait_until([&] { return !diag.lines().empty(); }, WAIT));
        tray->stop();
        EXPECT_FALSE(tray->host_present());
        ASSERT_EQ(diag.lines().size(), 1u);
        EXPECT_EQ(diag.lines()[0].rfind("Kein Infobereich verfügbar: ", 0), 0u) << diag.lines()[0];
    }
    EXPECT_FALSE(std::filesystem::exists(marker)) << testing::read_file(marker);
    std::filesystem::remove_all(dir);
}

// A systemd session names no address: its bus is the socket "bus" in the
// runtime folder, and the tray finds it there.
TEST(SniTrayNoBus, WithoutAnAddressTheRuntimeFoldersBusIsUsed) {
    const std::string runtime = testing::make_temp_dir("dayweave-runtime-bus");
    const std::string address = "unix:path=" + runtime + "/bus";
    testing::ChildProcess daemon(
        {"dbus-daemon", "--session", "--fork", "--address=" + address, "--print-pid=1"});
    std::optional<std::string> pid = daemon.read_line(5000);
    daemon.wait(5000);
    ASSERT_TRUE(pid && !pid->empty());
    {
        testing::ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime);
        BusClient client(address);
        testing::DiagCapture diag;
        GuiQueue gui;
        SniTray tray("Dayweave", fallback_tray_image(), "Dayweave", {{"Anzeigen", [] {}, true}}, gui.poster(),
                     [](bool) {});
        EXPECT_TRUE(wait_until([&] { return client.has_owner(tray.service_name()); }, WAIT));
        tray.stop();
        EXPECT_TRUE(diag.lines().empty()) << diag.lines().front();
    }
    // The daemon removes its socket as it ends: only then is the folder ours to remove.
    const pid_t daemon_pid = static_cast<pid_t>(std::stol(*pid));
    ::kill(daemon_pid, SIGTERM);
    wait_until([&] { return ::kill(daemon_pid, 0) != 0; }, WAIT);
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
}

// A socket that takes the connection and never answers: the tray waits for
// the bus on its own thread, and stop() ends that wait.
TEST(SniTrayNoBus, BusThatNeverAnswersDoesNotHoldUpStop) {
    std::string dir = testing::make_temp_dir("dayweave-deaf-bus");
    std::string path = dir + "/bus";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    testing::ScopedEnv deaf("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    testing::DiagCapture diag;
    GuiQueue gui;
    auto tray = make_tray("Dayweave", fallback_tray_image(), "Dayweave", {{"Anzeigen", [] {}, true}}, gui.poster());
    pollfd pending{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&pending, 1, 5000), 1);  // the tray is connected and waits for an answer

    auto start = std::chrono::steady_clock::now();
    tray->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(tray->host_present());
    EXPECT_TRUE(diag.lines().empty());
    ::close(listener);
    std::filesystem::remove_all(dir);
}

// Where a tray that is left running lives: reachable to the end, so the
// leak checker of the sanitizer build does not count it as lost.
SniTray* volatile kept_running = nullptr;

TEST_F(SniTrayTest, ProcessEndsNormallyWhileTheTrayRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestWatcher watcher(bus.address());
            start_tray();
            if (!watcher.wait_registrations(1, WAIT)) std::exit(3);
            // exit() runs no destructors of the stack: this run's own bus
            // daemon is ended on the way out instead, which the tray may notice.
            testing::DiagCapture quiet;
            static pid_t daemon = bus.pid();
            std::atexit([] { ::kill(daemon, SIGTERM); });
            kept_running = tray.release();  // never stopped, never destroyed
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the item's properties and methods ---------------------------------------

TEST_F(SniTrayTest, PropertiesReadOverTheBus) {
    start_served_tray();
    struct Case {
        const char* path;
        const char* interface;
        const char* name;
        const char* value;
    };
    for (const Case& c : {
             Case{SNI_ITEM_PATH, ITEM, "Id", "'Dayweave'"},
             Case{SNI_ITEM_PATH, ITEM, "Title", "'Dayweave'"},
             Case{SNI_ITEM_PATH, ITEM, "Status", "'Active'"},
             Case{SNI_ITEM_PATH, ITEM, "Category", "'ApplicationStatus'"},
             Case{SNI_ITEM_PATH, ITEM, "ItemIsMenu", "false"},
             Case{SNI_ITEM_PATH, ITEM, "ToolTip", "('', @a(iiay) [], 'Dayweave', '')"},
             Case{SNI_ITEM_PATH, ITEM, "Menu", "objectpath '/MenuBar'"},
             Case{SNI_MENU_PATH, MENU, "Version", "uint32 3"},
             Case{SNI_MENU_PATH, MENU, "Status", "'normal'"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printed(client.property(tray->service_name(), c.path, c.interface, c.name).get()), c.value);
    }
}

TEST_F(SniTrayTest, IconPixmapIsTheImageAsArgbInNetworkByteOrder) {
    start_served_tray();
    auto [width, height, argb] = read_item_pixmap(client, tray->service_name());
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    ASSERT_EQ(argb.size(), 64u * 64u * 4u);

    using Argb = std::array<int, 4>;
    const Argb blue{255, 58, 134, 255}, white{255, 255, 255, 255};
    struct Case {
        int x, y;
        Argb expected;
    };
    for (const Case& c : {Case{0, 0, blue}, Case{15, 15, blue}, Case{16, 16, white}, Case{20, 30, white},
                          Case{21, 21, blue}, Case{42, 42, blue}, Case{43, 42, white}, Case{48, 48, white},
                          Case{48, 16, white}, Case{49, 48, blue}, Case{63, 63, blue}}) {
        const std::uint8_t* p = argb.data() + (static_cast<size_t>(c.y) * 64 + c.x) * 4;
        EXPECT_EQ((Argb{p[0], p[1], p[2], p[3]}), c.expected) << c.x << "," << c.y;
    }

    // Four different channels, not square: nothing is swapped or scaled.
    RgbaImage odd{2, 1, {10, 20, 30, 40, 50, 60, 70, 80}};
    SniTray other("Dayweave", odd, "Dayweave", {}, gui.poster(), {});
    ASSERT_TRUE(wait_until([&] { return client.has_owner(other.service_name()); }, WAIT));
    auto [w, h, bytes] = read_item_pixmap(client, other.service_name());
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{40, 10, 20, 30, 80, 50, 60, 70}));
}

TEST_F(SniTrayTest, ActivatingTheIconPostsTheDefaultItem) {
    start_served_tray();
    for (const char* method : {"Activate", "SecondaryActivate"}) {
        SCOPED_TRACE(method);
        ran.clear();
        size_t before = gui.posted();
        // Context menu requests and scrolling do nothing; they come first, so
        // anything they posted would run first.
        ASSERT_TRUE(call(SNI_ITEM_PATH, ITEM, "ContextMenu", g_variant_new("(ii)", 10, 20)));
        ASSERT_TRUE(call(SNI_ITEM_PATH, ITEM, "Scroll", g_variant_new("(is)", 120, "vertical")));
        ASSERT_TRUE(call(SNI_ITEM_PATH, ITEM, method, g_variant_new("(ii)", 10, 20)));
        // Handed over, not run on the tray's thread.
        ASSERT_TRUE(wait_until([&] { return gui.posted() > before; }, WAIT));
        EXPECT_TRUE(ran.empty());
        ASSERT_TRUE(gui.run_until([&] { return !ran.empty(); }));
        EXPECT_EQ(ran, std::vector<std::string>{"Anzeigen"});
    }
}

// ---- the menu ----------------------------------------------------------------

struct MenuNode {
    gint32 id;
    std::string label;
    size_t children;
};

std::vector<MenuNode> children_of(GVariant* layout) {
    std::vector<MenuNode> out;
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        MenuNode node{};
        GVariant* props = g_variant_get_child_value(child, 1);
        GVariant* grandchildren = g_variant_get_child_value(child, 2);
        g_variant_get_child(child, 0, "i", &node.id);
        const gchar* label = nullptr;
        if (g_variant_lookup(props, "label", "&s", &label)) node.label = label;
        node.children = g_variant_n_children(grandchildren);
        out.push_back(node);
        for (GVariant* v : {grandchildren, props, child, boxed}) g_variant_unref(v);
    }
    g_variant_unref(children);
    return out;
}

TEST_F(SniTrayTest, LayoutHasTheTwoItemsInOrder) {
    start_served_tray();
    auto reply = call(SNI_MENU_PATH, MENU, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    ASSERT_TRUE(reply);
    ASSERT_STREQ(g_variant_get_type_string(reply->get()), "(u(ia{sv}av))");
    Variant layout(g_variant_get_child_value(reply->get(), 1), g_variant_unref);
    gint32 root = -1;
    g_variant_get_child(layout.get(), 0, "i", &root);
    EXPECT_EQ(root, 0);
    auto items = children_of(layout.get());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 1);
    EXPECT_EQ(items[0].label, "Anzeigen");
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(items[1].label, "Beenden");
    EXPECT_EQ(items[0].children + items[1].children, 0u);

    // Depth 0: the node alone.
    reply = call(SNI_MENU_PATH, MENU, "GetLayout", g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)));
    ASSERT_TRUE(reply);
    layout = Variant(g_variant_get_child_value(reply->get(), 1), g_variant_unref);
    EXPECT_TRUE(children_of(layout.get()).empty());

    // Only the properties asked for.
    const gchar* label_only[] = {"label", nullptr};
    reply = call(SNI_MENU_PATH, MENU, "GetGroupProperties",
                 g_variant_new("(@ai@as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                               g_variant_new_strv(label_only, -1)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(printed(reply->get()), "([(0, @a{sv} {}), (1, {'label': <'Anzeigen'>}), (2, {'label': <'Beenden'>})],)");

    std::string error;
    EXPECT_FALSE(call(SNI_MENU_PATH, MENU, "GetLayout", g_variant_new("(ii@as)", 3, -1, g_variant_new_strv(nullptr, 0)),
                      &error));
    EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << error;
}

// Any negative depth asks for the whole tree, however far below -1 it is.
TEST_F(SniTrayTest, EveryNegativeDepthGivesTheWholeLayout) {
    start_served_tray();
    for (gint32 depth : {-1, -2, std::numeric_limits<gint32>::min()}) {
        auto reply =
            call(SNI_MENU_PATH, MENU, "GetLayout", g_variant_new("(ii@as)", 0, depth, g_variant_new_strv(nullptr, 0)));
        ASSERT_TRUE(reply) << depth;
        Variant layout(g_variant_get_child_value(reply->get(), 1), g_variant_unref);
        auto items = children_of(layout.get());
        ASSERT_EQ(items.size(), 2u) << depth;
        EXPECT_EQ(items[0].label, "Anzeigen") << depth;
        EXPECT_EQ(items[1].label, "Beenden") << depth;
    }
}

TEST_F(SniTrayTest, MenuAnswersPropertyAndShowRequests) {
    start_served_tray();
    struct Case {
        const char* method;
        GVariant* parameters;
        const char* reply;  // nullptr: an error
    };
    const gchar* none[] = {nullptr};
    for (const Case& c : {
             Case{"GetProperty", g_variant_new("(is)", 2, "label"), "(<'Beenden'>,)"},
             Case{"GetProperty", g_variant_new("(is)", 1, "enabled"), "(<true>,)"},
             Case{"GetProperty", g_variant_new("(is)", 1, "icon-name"), nullptr},
             Case{"GetProperty", g_variant_new("(is)", 3, "label"), nullptr},
             Case{"AboutToShow", g_variant_new("(i)", 0), "(false,)"},
             Case{"AboutToShowGroup", g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)),
                  "(@ai [], @ai [])"},
             Case{"GetGroupProperties",
                  g_variant_new("(@ai@as)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                g_variant_new_strv(none, -1)),
                  "([(0, {'children-display': <'submenu'>}), (1, {'label': <'Anzeigen'>, 'enabled': <true>, "
                  "'visible': <true>}), (2, {'label': <'Beenden'>, 'enabled': <true>, 'visible': <true>})],)"},
         }) {
        SCOPED_TRACE(c.method);
        std::string error;
        auto reply = call(SNI_MENU_PATH, MENU, c.method, c.parameters, &error);
        if (!c.reply) {
            EXPECT_FALSE(reply);
            EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(reply) << error;
        EXPECT_EQ(printed(reply->get()), c.reply);
    }
    // Ids it does not know come back in the second list.
    gint32 ids[] = {0, 5};
    auto reply = call(SNI_MENU_PATH, MENU, "AboutToShowGroup",
                      g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 2, sizeof(gint32))));
    ASSERT_TRUE(reply);
    EXPECT_EQ(printed(reply->get()), "(@ai [], [5])");
}

TEST_F(SniTrayTest, ClickedEventPostsThatItemsAction) {
    start_served_tray();
    struct Case {
        gint32 id;
        const char* expected;
    };
    for (const Case& c : {Case{2, "Beenden"}, Case{1, "Anzeigen"}}) {
        SCOPED_TRACE(c.expected);
        ran.clear();
        // Hovering does nothing, so the click's action is the first to run.
        ASSERT_TRUE(call(SNI_MENU_PATH, MENU, "Event",
                         g_variant_new("(isvu)", 3 - c.id, "hovered", g_variant_new_int32(0), 0u)));
        ASSERT_TRUE(call(SNI_MENU_PATH, MENU, "Event",
                         g_variant_new("(isvu)", c.id, "clicked", g_variant_new_int32(0), 0u)));
        ASSERT_TRUE(gui.run_until([&] { return !ran.empty(); }));
        EXPECT_EQ(ran, std::vector<std::string>{c.expected});
    }

    // The same through EventGroup; an unknown id comes back as an error.
    ran.clear();
    GVariantBuilder events;
    g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
    g_variant_builder_add(&events, "(isvu)", 7, "clicked", g_variant_new_int32(0), 0u);
    g_variant_builder_add(&events, "(isvu)", 2, "clicked", g_variant_new_int32(0), 0u);
    auto reply = call(SNI_MENU_PATH, MENU, "EventGroup", g_variant_new("(a(isvu))", &events));
    ASSERT_TRUE(reply);
    EXPECT_EQ(printed(reply->get()), "([7],)");
    ASSERT_TRUE(gui.run_until([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"Beenden"});

    std::string error;
    EXPECT_FALSE(call(SNI_MENU_PATH, MENU, "Event", g_variant_new("(isvu)", 9, "clicked", g_variant_new_int32(0), 0u),
                      &error));
    EXPECT_NE(error.find("InvalidArgs"), std::string::npos) << error;
}

}  // namespace
}  // namespace dayweave
