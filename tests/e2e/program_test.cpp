// The real program in real processes: start-up, the hand-over to a running
// instance, the exit status and what a user sees of it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/single_instance.hpp"
#include "image/image.hpp"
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

class ProgramTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e");
    XTestClient x;
    // The program's session bus, with a panel that shows its tray icon.
    testing::PrivateBus bus;
    testing::TestWatcher watcher{bus.address()};

    void SetUp() override {
        int fd = claim_port(SINGLE_INSTANCE_PORT);
        ASSERT_GE(fd, 0) << "port " << SINGLE_INSTANCE_PORT << " is taken: is Dayweave running?";
        stop_listening(fd);
    }
    void TearDown() override { fs::remove_all(home); }

    std::unique_ptr<ChildProcess> launch(std::map<std::string, std::optional<std::string>> env = {}) {
        env.emplace("HOME", home);
        return std::make_unique<ChildProcess>(std::vector<std::string>{DAYWEAVE_APP_PATH}, env, DAYWEAVE_BUILD_DIR);
    }

    // The main window once it is on screen.
    xcb_window_t wait_for_window() {
        xcb_window_t found = 0;
        testing::wait_for([&] {
            for (xcb_window_t w : x.find_toplevels("Dayweave"))
                if (x.is_viewable(w)) found = w;
            return found != 0;
        }, 15000);
        return found;
    }

    // The close box hides the window once the icon is shown in the panel;
    // until the program has heard so, it only minimises (and without a
    // window manager nothing comes of that): press again until it hides.
    bool hide_with_close_box(xcb_window_t window) {
        if (!watcher.wait_registrations(1, std::chrono::seconds(10))) return false;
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

    static void wait_for_port_taken() {
        testing::wait_for([] {
            int fd = claim_port(SINGLE_INSTANCE_PORT);
            if (fd < 0) return true;
            stop_listening(fd);
            return false;
        }, 10000);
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
    int fd = claim_port(SINGLE_INSTANCE_PORT);
    EXPECT_GE(fd, 0) << "the port is free again";
    stop_listening(fd);
}

TEST_F(ProgramTest, SilentClientDoesNotDisableTheChannel) {
    auto first = launch();
    xcb_window_t window = wait_for_window();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(hide_with_close_box(window));

    int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(SINGLE_INSTANCE_PORT);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    auto second = launch();
    EXPECT_EQ(second->wait(10000), 0);
    EXPECT_TRUE(testing::wait_for([&] { return x.is_viewable(window); }, 8000));
    ::close(stalled);
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(10000), 0);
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
    int fd = claim_port(SINGLE_INSTANCE_PORT);
    EXPECT_GE(fd, 0) << "the port is free again";
    stop_listening(fd);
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

TEST_F(ProgramTest, PortHeldByAnotherProgramMeansNoWindowAndStatusZero) {
    int other = claim_port(SINGLE_INSTANCE_PORT);
    ASSERT_GE(other, 0);
    auto app = launch();
    // The other program accepts and reads what comes, as any server might.
    int conn = ::accept(other, nullptr, nullptr);
    char buf[16] = {};
    ssize_t n = ::recv(conn, buf, sizeof buf, MSG_WAITALL);
    ::close(conn);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "focus");
    EXPECT_EQ(app->wait(10000), 0);
    EXPECT_EQ(app->read_all(2000), std::string(HAND_OVER) + "\n");
    EXPECT_TRUE(x.find_toplevels("Dayweave").empty());
    stop_listening(other);
}

TEST_F(ProgramTest, MissingWindowIconIsOneWarning) {
    std::string cwd = testing::make_temp_dir("dayweave-noicon");
    ChildProcess app({DAYWEAVE_APP_PATH}, {{"HOME", home}}, cwd);
    ASSERT_NE(wait_for_window(), 0u);
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10000), 0);
    std::string out = app.read_all(2000);
    size_t first = out.find("WARNUNG: 'icon.ico' nicht gefunden.\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("WARNUNG: 'icon.ico'", first + 1), std::string::npos) << out;
    fs::remove_all(cwd);
}

}  // namespace
}  // namespace dayweave
