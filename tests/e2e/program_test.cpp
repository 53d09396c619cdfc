// The real program in real processes: start-up, the hand-over to a running
// instance, the exit status and what a user sees of it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "image/image.hpp"
#include "platform/instance_channel.hpp"
#include "store/icon_files.hpp"
#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/sni_test_watcher.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::XTestClient;

const char* const HAND_OVER = "Anwendung läuft bereits. Sende Fokus-Signal und beende mich.";
const char* const COMMUNICATION_FAILED = "Fehler bei der Kommunikation mit der Hauptinstanz: ";

double seconds_since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

class ProgramTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e");
    // The program's runtime folder, where its channel lives: apart from any
    // Dayweave the user runs on this machine.
    std::string runtime = testing::make_temp_dir("dayweave-run");
    std::string socket_path = runtime + "/dayweave.sock";
    // The test's own channels of that name live there too.
    testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", runtime};
    XTestClient x;
    // The program's session bus, with a panel that shows its tray icon.
    testing::PrivateBus bus;
    testing::TestWatcher watcher{bus.address()};

    void TearDown() override {
        fs::remove_all(home);
        fs::remove_all(runtime);
    }

    std::map<std::string, std::optional<std::string>> environment() const {
        return {{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}};
    }
    std::unique_ptr<ChildProcess> launch(std::map<std::string, std::optional<std::string>> env = {}) {
        env.merge(environment());
        return std::make_unique<ChildProcess>(std::vector<std::string>{DAYWEAVE_APP_PATH}, env, DAYWEAVE_BUILD_DIR);
    }

    // A client of the channel that connects and says nothing.
    int connect_silently() const {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // The main window once it is on screen.
    xcb_window_t wait_for_window() {
        xcb_window_t found = 0;
        testing::wait_for([&] { return (found = x.viewable_toplevel("Dayweave")) != 0; }, 15000);
        return found;
    }

    // The close box hides the window once the icon is shown in the panel;
    // until the program has heard so, it only minimises (and without a
    // window manager nothing comes of that): press again until it hides.
    bool hide_with_close_box(xcb_window_t window) {
        if (!watcher.wait_registrations(1, std::chrono::seconds(10)) ||
            !watcher.wait_host_reads(1, std::chrono::seconds(10)))
            return false;
        return testing::wait_for([&] {
            x.send_delete_window(window);
            return testing::wait_for([&] { return !x.is_viewable(window); }, 500);
        }, 10000);
    }

    // The bus name of the program's tray icon once it has registered.
    std::string tray_service() {
        auto registrations = watcher.wait_registrations(1, std::chrono::seconds(10));
        return registrations ? registrations->front().service : std::string();
    }
};

TEST_F(ProgramTest, SecondStartHandsOverAndBringsTheHiddenWindowBackToTheFront) {
    auto first = launch();
    xcb_window_t window = wait_for_window();
    ASSERT_NE(window, 0u) << first->read_all(1000);

    // The close box only hides the window.
    ASSERT_TRUE(hide_with_close_box(window));
    xcb_window_t other = x.create_window("Anderes Programm");
    xcb_map_window(x.connection(), other);
    x.flush();

    auto second = launch();
    EXPECT_EQ(second->wait(10000), 0);
    EXPECT_EQ(second->read_all(2000), std::string(HAND_OVER) + "\n");

    EXPECT_TRUE(testing::wait_for([&] { return x.is_viewable(window); }, 5000));
    EXPECT_TRUE(testing::wait_for([&] { return x.stacking_order().back() == window; }, 5000));
    EXPECT_TRUE(testing::wait_for([&] { return x.is_ancestor_or_self(window, x.input_focus()); }, 5000));
    EXPECT_TRUE(first->running());

    // SIGTERM is the session's way to say "Beenden": an orderly end, status
    // 0, with the sampler and the listener still running.
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(10000), 0);
    EXPECT_FALSE(fs::exists(socket_path));
    EXPECT_TRUE(make_instance_channel("Dayweave")->claim()) << "the channel is free again";
}

TEST_F(ProgramTest, SilentOrCrowdingClientsDoNotDelayTheHandOver) {
    auto first = launch();
    xcb_window_t window = wait_for_window();
    ASSERT_NE(window, 0u) << first->read_all(1000);
    for (int clients : {50, 200}) {
        ASSERT_TRUE(hide_with_close_box(window));
        std::vector<int> stalled;
        for (int i = 0; i < clients; ++i) {
            stalled.push_back(connect_silently());
            ASSERT_GE(stalled.back(), 0);
        }
        auto begin = std::chrono::steady_clock::now();
        auto second = launch();
        EXPECT_EQ(second->wait(10000), 0);
        // Only the hand-over line: the running instance took the request.
        EXPECT_EQ(second->read_all(2000), std::string(HAND_OVER) + "\n") << clients;
        EXPECT_TRUE(testing::wait_for([&] { return x.is_viewable(window); }, 8000)) << clients;
        double took = seconds_since(begin);
        EXPECT_LT(took, 3.0) << clients << " clients";
        RecordProperty("handover_seconds_" + std::to_string(clients), std::to_string(took));
        for (int fd : stalled) ::close(fd);
    }
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(10000), 0);
}

TEST_F(ProgramTest, AKilledInstanceDoesNotBlockTheNextStart) {
    auto first = launch();
    ASSERT_NE(wait_for_window(), 0u) << first->read_all(1000);
    first->signal(SIGKILL);
    EXPECT_EQ(first->wait(10000), -SIGKILL);
    EXPECT_TRUE(fs::exists(socket_path)) << "the killed one leaves its socket file";

    auto next = launch();
    xcb_window_t window = wait_for_window();
    ASSERT_NE(window, 0u) << next->read_all(1000);
    auto third = launch();
    EXPECT_EQ(third->wait(10000), 0);
    EXPECT_EQ(third->read_all(2000), std::string(HAND_OVER) + "\n");
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(10000), 0);
}

TEST_F(ProgramTest, FirstStartPreparesTheDataFolderAndRecordsTheCurrentBlock) {
    xcb_window_t mine = x.create_window("Prüfbericht – Editor");
    std::vector<std::uint32_t> icon{32, 32};
    icon.insert(icon.end(), 32 * 32, 0xff336699);
    x.set_cardinals(mine, "_NET_WM_ICON", icon);
    x.set_active(mine);
    auto first = launch();
    ASSERT_NE(wait_for_window(), 0u);
    const std::string db_path = home + "/Dayweave/dayweave_5min.db";
    std::vector<SqlRow> rows;
    testing::wait_for([&] {
        try {
            Database db(db_path);
            rows = db.query("SELECT app_name, window_title, exe_path FROM activity_events");
        } catch (const std::exception&) {
        }
        return !rows.empty();
    }, 10000);
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(10000), 0);

    std::string exe = fs::read_symlink("/proc/self/exe").string();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_text(rows[0][0]), fs::path(exe).filename().string());
    EXPECT_EQ(as_text(rows[0][1]), "Prüfbericht – Editor");
    EXPECT_EQ(as_text(rows[0][2]), exe);

    // The template beside the program became the configuration, privately.
    EXPECT_EQ(testing::read_file(home + "/Dayweave/api_config.json"),
              testing::read_file(std::string(DAYWEAVE_BUILD_DIR) + "/api_config.json.example"));
    EXPECT_EQ(fs::status(home + "/Dayweave").permissions() & fs::perms::all, fs::perms::owner_all);
    // The sampler stored the window's icon under the application's name.
    RgbaImage stored = read_png(home + "/Dayweave/icons/" + fs::path(exe).filename().string() + ".png");
    EXPECT_EQ(stored.width, 32);
    EXPECT_EQ((std::vector<int>{stored.pixels[0], stored.pixels[1], stored.pixels[2], stored.pixels[3]}),
              (std::vector<int>{0x33, 0x66, 0x99, 0xff}));
    std::string out = first->read_all(2000);
    EXPECT_NE(out.find("' wurde aus der Vorlage erstellt. Bitte mit API-Daten füllen."), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNUNG"), std::string::npos) << out;
    x.clear_active();
}

TEST_F(ProgramTest, BeendenInTheTrayMenuEndsTheProgramWithStatusZero) {
    auto app = launch();
    xcb_window_t window = wait_for_window();
    ASSERT_NE(window, 0u) << app->read_all(1000);
    std::string service = tray_service();
    ASSERT_FALSE(service.empty());
    testing::BusClient client(bus.address());
    std::string error;
    // The menu's second item; hosts send a click as this event.
    ASSERT_TRUE(client.call(service, "/MenuBar", "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0), &error))
        << error;
    EXPECT_EQ(app->wait(10000), 0);
    EXPECT_FALSE(client.has_owner(service)) << "the icon is gone";
    EXPECT_TRUE(x.find_toplevels("Dayweave").empty());
    EXPECT_FALSE(fs::exists(socket_path));
    EXPECT_TRUE(make_instance_channel("Dayweave")->claim()) << "the channel is free again";
}

TEST_F(ProgramTest, WithoutATrayHostTheCloseBoxMinimisesAndSaysWhy) {
    const std::string no_host =
        "Kein Infobereich für das Symbol vorhanden: das Fenster wird minimiert statt ausgeblendet.";
    struct Case {
        const char* name;
        std::optional<std::string> bus_address;
    };
    testing::PrivateBus empty_bus;  // a session bus without a panel
    for (const Case& c : {Case{"no watcher", empty_bus.address()}, Case{"no session bus", "unix:path=/nonexistent"}}) {
        SCOPED_TRACE(c.name);
        x.watch_iconify_requests();
        size_t before = x.iconify_requests().size();
        auto app = launch({{"DBUS_SESSION_BUS_ADDRESS", c.bus_address}});
        xcb_window_t window = wait_for_window();
        ASSERT_NE(window, 0u) << app->read_all(1000);
        x.send_delete_window(window);
        // The window manager is asked to minimise it; it is not withdrawn.
        EXPECT_TRUE(testing::wait_for([&] {
            auto requests = x.iconify_requests();
            return std::count(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(), window) == 1;
        }, 5000));
        EXPECT_TRUE(x.is_viewable(window));
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait(10000), 0);
        std::string out = app->read_all(2000);
        size_t first = out.find(no_host + "\n");
        EXPECT_NE(first, std::string::npos) << out;
        EXPECT_EQ(out.find(no_host, first + 1), std::string::npos) << out;
    }
}

TEST_F(ProgramTest, WithoutADisplayOneLineAndStatusOne) {
    auto app = launch({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(app->wait(10000), 1);
    std::string out = app->read_all(2000);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("Keine grafische Anzeige"), std::string::npos) << out;
    // Nothing of the start-up ran beyond the data folder.
    EXPECT_FALSE(fs::exists(home + "/Dayweave/dayweave_5min.db"));
}

// Another program of the user holds the channel: one that takes the request,
// one that holds the lock without a socket, one that accepts and never reads.
TEST_F(ProgramTest, ChannelHeldByAnotherProgramMeansNoWindowAndStatusZero) {
    enum class Holder { takes_it, no_socket, never_reads };
    for (Holder kind : {Holder::takes_it, Holder::no_socket, Holder::never_reads}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::unique_ptr<InstanceChannel> channel;
        std::atomic<int> taken{0};
        std::thread serving;
        int lock = -1, fake = -1;
        if (kind == Holder::takes_it) {
            channel = make_instance_channel("Dayweave");
            ASSERT_TRUE(channel->claim());
            serving = std::thread([&] { channel->serve([&] { ++taken; }); });
        } else {
            lock = ::open((runtime + "/dayweave.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        if (kind == Holder::never_reads) {
            fake = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
            ASSERT_EQ(::bind(fake, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(::listen(fake, 4), 0);
        }

        auto begin = std::chrono::steady_clock::now();
        auto app = launch();
        EXPECT_EQ(app->wait(10000), 0);
        double took = seconds_since(begin);
        std::string out = app->read_all(2000);
        EXPECT_TRUE(x.find_toplevels("Dayweave").empty());
        if (kind == Holder::takes_it) {
            EXPECT_EQ(out, std::string(HAND_OVER) + "\n");
            EXPECT_EQ(taken, 1);
            channel->close();
            serving.join();
        } else {
            EXPECT_EQ(out.rfind(std::string(HAND_OVER) + "\n" + COMMUNICATION_FAILED, 0), 0u) << out;
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
        }
        if (kind == Holder::never_reads) {
            EXPECT_GT(took, 2.5);
            EXPECT_LT(took, 4.5);
        }
        for (int fd : {fake, lock})
            if (fd >= 0) ::close(fd);
        fs::remove(socket_path);
    }
}

// The channel is the user's own: a Dayweave of another user (its own home
// and runtime folder) or any program on the loopback port that once was the
// channel leaves our start alone, and nothing is sent to either.
TEST_F(ProgramTest, AnotherUsersInstanceOrAProgramOnTheOldPortDoNotStopTheStart) {
    // The loopback port the channel used before it became the user's own.
    constexpr std::uint16_t OLD_CHANNEL_PORT = 38765;
    int old_port = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(OLD_CHANNEL_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Whoever holds the port, it must not matter; when we got it, we watch it.
    bool watching = ::bind(old_port, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::listen(old_port, 8) == 0;
    std::string other_home = testing::make_temp_dir("dayweave-e2e-other");
    std::string other_runtime = testing::make_temp_dir("dayweave-run-other");
    ChildProcess other({DAYWEAVE_APP_PATH}, {{"HOME", other_home}, {"XDG_RUNTIME_DIR", other_runtime}},
                       DAYWEAVE_BUILD_DIR);
    ASSERT_NE(wait_for_window(), 0u) << other.read_all(1000);

    auto mine = launch();
    auto viewable = [&] {
        int n = 0;
        for (xcb_window_t w : x.find_toplevels("Dayweave")) n += x.is_viewable(w) ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(testing::wait_for([&] { return viewable() == 2; }, 15000)) << mine->read_all(1000);
    EXPECT_TRUE(mine->running());
    EXPECT_TRUE(fs::exists(socket_path));
    EXPECT_TRUE(fs::exists(other_runtime + "/dayweave.sock"));
    if (watching) {
        pollfd p{old_port, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "someone connected to the old port";
    }

    mine->signal(SIGTERM);
    EXPECT_EQ(mine->wait(10000), 0);
    EXPECT_EQ(mine->read_all(2000).find(HAND_OVER), std::string::npos);
    EXPECT_TRUE(other.running()) << "the other user's instance goes on";
    other.signal(SIGTERM);
    EXPECT_EQ(other.wait(10000), 0);
    ::close(old_port);
    fs::remove_all(other_home);
    fs::remove_all(other_runtime);
}

// A copy of the program in a folder of its own, with no icons beside it nor
// in an installed data folder: it looks in its working directory last.
TEST_F(ProgramTest, MissingWindowIconIsOneWarning) {
    std::string cwd = testing::make_temp_dir("dayweave-noicon");
    fs::create_directories(cwd + "/bin");
    const std::string copy = cwd + "/bin/dayweave_app";
    fs::copy_file(DAYWEAVE_APP_PATH, copy);
    ChildProcess app({copy}, environment(), cwd);
    ASSERT_NE(wait_for_window(), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10000), 0);
    std::string out = app.read_all(2000);
    size_t first = out.find("WARNUNG: 'icon.ico' nicht gefunden.\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("WARNUNG: 'icon.ico'", first + 1), std::string::npos) << out;
    fs::remove_all(cwd);
}

// Started in a folder that holds some other "icon.png" (a green square), the
// tray still shows the program's own icon.
TEST_F(ProgramTest, TheTrayShowsTheProgramsOwnIconNotTheWorkingDirectorysIconPng) {
    std::string cwd = testing::make_temp_dir("dayweave-othericon");
    RgbaImage green{16, 16, {}};
    for (int i = 0; i < 16 * 16; ++i) green.pixels.insert(green.pixels.end(), {0, 255, 0, 255});
    write_png(cwd + "/icon.png", green);
    ChildProcess app({DAYWEAVE_APP_PATH}, environment(), cwd);
    ASSERT_NE(wait_for_window(), 0u) << app.read_all(1000);
    const std::string service = tray_service();
    ASSERT_FALSE(service.empty());
    testing::BusClient client(bus.address());
    const testing::ItemPixmap shown = testing::read_item_pixmap(client, service);

    const RgbaImage own = read_png(std::string(DAYWEAVE_SOURCE_DIR) + "/assets/icon.png");
    EXPECT_EQ(shown.width, own.width);
    EXPECT_EQ(shown.height, own.height);
    ASSERT_EQ(shown.argb.size(), own.pixels.size());
    size_t wrong = 0;  // ARGB as sent against RGBA as read
    for (size_t p = 0; p < own.pixels.size(); p += 4)
        wrong += shown.argb[p] != own.pixels[p + 3] || shown.argb[p + 1] != own.pixels[p] ||
                 shown.argb[p + 2] != own.pixels[p + 1] || shown.argb[p + 3] != own.pixels[p + 2];
    EXPECT_EQ(wrong, 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10000), 0);
    EXPECT_EQ(app.read_all(2000).find("icon.png"), std::string::npos);
    fs::remove_all(cwd);
}

}  // namespace
}  // namespace dayweave
