// The application with its tray icon, against a bus of the test's own where
// the test plays the panel: what the close box does with and without one,
// what the icon shows and what its items do to the real main window.
#include "app/app_tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/fs_path.hpp"
#include "app/dayweave_app.hpp"
#include "image/tray_image.hpp"
#include "platform/instance_channel.hpp"
#include "store/app_config.hpp"
#include "support/app_loop.hpp"
#include "support/fake_platform.hpp"
#include "support/sni_test_watcher.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BusClient;
using testing::DiagCapture;
using testing::PrivateBus;
using testing::TestWatcher;
using testing::Variant;

constexpr const char* ITEM = "org.kde.StatusNotifierItem";
constexpr const char* MENU = "com.canonical.dbusmenu";
constexpr const char* NO_HOST_LINE =
    "Kein Infobereich für das Symbol vorhanden: das Fenster wird minimiert statt ausgeblendet.";
constexpr int WAIT_MS = 5000;

class AppTrayTest : public ::testing::Test {
protected:
    testing::TempHome home;
    DiagCapture capture;
    PrivateBus bus;  // no watcher on it unless the test starts one
    BusClient client{bus.address()};
    std::string cwd = testing::make_temp_dir("dayweave-cwd");
    std::string channel = testing::make_temp_dir("dayweave-channel");
    // The channel in a runtime folder of the test's own, under a name of its own.
    testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", channel};
    std::string channel_name = utf8_path(fs_path(channel).filename());
    fs::path old_cwd = fs::current_path();
    // No "icon.png" beside the program (the build's real one is set aside)
    // nor in its working directory.
    testing::ScopedProgramFolder program_folder{cwd};

    void SetUp() override {
        // Every test here is about a notification area, which the null
        // backend's icon never has.
        if (platform_kind_from_environment() == PlatformKind::null)
            GTEST_SKIP() << "ohne Infobereich: das Symbol des Null-Backends hat nie einen Host";
        app_config::load();
        fs::current_path(cwd);
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(cwd);
        fs::remove_all(channel);
    }

    // Runs `body` inside the event loop and the program to its end; gives the
    // status. Whatever the body throws, the program is ended.
    int run(const std::function<void(DayweaveApp&)>& body) {
        AppServices s;
        s.platform = std::make_shared<FakePlatform>();
        s.channel_name = channel_name;
        s.run_sampler = false;
        s.on_running = testing::failing_on_throw(body);
        DayweaveApp app(s);
        EXPECT_TRUE(app.is_first_instance);
        return app.start();
    }

    // The watcher's one registration, the loop running meanwhile.
    std::string registered_service(DayweaveApp& a, TestWatcher& watcher) {
        std::optional<std::vector<testing::Registration>> registrations;
        a.root->run_until([&] { return (registrations = watcher.wait_registrations(1, 0ms)).has_value(); }, WAIT_MS);
        if (!registrations) throw std::runtime_error("the tray never registered");
        a.root->run_until([&] { return a.tray_icon->host_present(); }, WAIT_MS);
        return registrations->front().service;
    }

    static std::string state(DayweaveApp& a) { return a.root->call_string({"wm", "state", "."}); }
    // The window Tk asks the window manager about: the wrapper around ".".
    static xcb_window_t wrapper(DayweaveApp& a, testing::XTestClient& x) {
        return testing::tk_wrapper(x, *a.root, ".");
    }
    // Requests of other tests on the same display don't count.
    static size_t iconify_requests(testing::XTestClient& x, xcb_window_t window) {
        auto all = x.iconify_requests();
        return static_cast<size_t>(std::count(all.begin(), all.end(), window));
    }
    static void press_close_box(DayweaveApp& a) {
        a.root->call({"eval", a.root->call_string({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
        a.root->call({"update"});
    }
};

TEST_F(AppTrayTest, CloseBoxHidesOnlyWhileAHostShowsTheIcon) {
    testing::XTestClient x;
    x.watch_iconify_requests();
    std::unique_ptr<TestWatcher> watcher;
    EXPECT_EQ(run([&](DayweaveApp& a) {
        a.root->call({"update"});
        xcb_window_t window = wrapper(a, x);

        // No panel on the bus: the window is minimised, not withdrawn, and
        // one line says why, however often the box is pressed.
        press_close_box(a);
        press_close_box(a);
        EXPECT_NE(state(a), "withdrawn");
        EXPECT_TRUE(a.root->run_until([&] { return iconify_requests(x, window) == 2; }, WAIT_MS));
        EXPECT_EQ(capture.count(NO_HOST_LINE), 1u);

        // A panel starts: from then on the close box hides.
        watcher = std::make_unique<TestWatcher>(bus.address());
        registered_service(a, *watcher);
        press_close_box(a);
        EXPECT_EQ(state(a), "withdrawn");
        EXPECT_EQ(iconify_requests(x, window), 2u);

        // The panel goes away while the window is hidden: it comes back
        // minimised, since nothing else could bring it back.
        watcher.reset();
        EXPECT_TRUE(a.root->run_until([&] { return state(a) != "withdrawn"; }, WAIT_MS));
        EXPECT_FALSE(a.tray_icon->host_present());
        EXPECT_EQ(capture.count("Infobereich nicht mehr vorhanden: das ausgeblendete Fenster wird minimiert."), 1u);

        // From then on the close box minimises again, and says so again.
        a._focus_window();
        press_close_box(a);
        EXPECT_NE(state(a), "withdrawn");
        EXPECT_TRUE(a.root->run_until([&] { return iconify_requests(x, window) == 3; }, WAIT_MS));
        EXPECT_EQ(capture.count(NO_HOST_LINE), 2u);
        a.exit_app();
    }), 0);
}

TEST_F(AppTrayTest, IconShowsTheDrawnStandInAndTheTwoItems) {
    TestWatcher watcher(bus.address());
    EXPECT_EQ(run([&](DayweaveApp& a) {
        std::string service = registered_service(a, watcher);
        for (auto [name, value] : {std::pair{"Id", "'Dayweave'"}, std::pair{"Title", "'Dayweave'"},
                                   std::pair{"ToolTip", "('', @a(iiay) [], 'Dayweave', '')"},
                                   std::pair{"ItemIsMenu", "false"}, std::pair{"Status", "'Active'"}}) {
            gchar* text = g_variant_print(client.property(service, "/StatusNotifierItem", ITEM, name).get(), TRUE);
            EXPECT_STREQ(text, value) << name;
            g_free(text);
        }

        // Every pixel of the stand-in, as ARGB bytes.
        const auto [width, height, argb] = read_item_pixmap(client, service);
        RgbaImage expected = fallback_icon_image();
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 64);
        ASSERT_EQ(argb.size(), expected.pixels.size());
        size_t wrong = 0;
        for (size_t p = 0; p < argb.size(); p += 4)
            wrong += argb[p] != expected.pixels[p + 3] || argb[p + 1] != expected.pixels[p] ||
                     argb[p + 2] != expected.pixels[p + 1] || argb[p + 3] != expected.pixels[p + 2];
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(capture.count("WARNUNG: 'icon.png' nicht gefunden. Ein Standard-Icon wird erstellt."), 1u);

        auto layout = client.call(service, "/MenuBar", MENU, "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        ASSERT_TRUE(layout);
        gchar* text = g_variant_print(layout->get(), FALSE);
        std::string printed = text;
        g_free(text);
        EXPECT_NE(printed.find("(1, {'label': <'Anzeigen'>"), std::string::npos) << printed;
        EXPECT_NE(printed.find("(2, {'label': <'Beenden'>"), std::string::npos) << printed;
        EXPECT_LT(printed.find("Anzeigen"), printed.find("Beenden"));
        a.exit_app();
    }), 0);
}

TEST_F(AppTrayTest, ActivatingTheIconOrAnzeigenShowsTheHiddenWindow) {
    TestWatcher watcher(bus.address());
    std::vector<std::string> states;
    EXPECT_EQ(run([&](DayweaveApp& a) {
        std::string service = registered_service(a, watcher);
        struct Case {
            const char* path;
            const char* interface;
            const char* method;
            GVariant* parameters;
        };
        for (const Case& c : {
                 Case{"/StatusNotifierItem", ITEM, "Activate", g_variant_new("(ii)", 0, 0)},
                 Case{"/StatusNotifierItem", ITEM, "SecondaryActivate", g_variant_new("(ii)", 0, 0)},
                 Case{"/MenuBar", MENU, "Event", g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0)},
             }) {
            press_close_box(a);
            states.push_back(state(a));
            std::string error;
            EXPECT_TRUE(client.call(service, c.path, c.interface, c.method, c.parameters, &error)) << error;
            a.root->run_until([&] { return state(a) == "normal"; }, WAIT_MS);
            states.push_back(c.method + (": " + state(a)));
        }
        a.exit_app();
    }), 0);
    EXPECT_EQ(states, (std::vector<std::string>{"withdrawn", "Activate: normal", "withdrawn",
                                                "SecondaryActivate: normal", "withdrawn", "Event: normal"}));
}

TEST_F(AppTrayTest, BeendenEndsTheProgramWithTheIconGoneAndTheChannelFree) {
    TestWatcher watcher(bus.address());
    std::string service;
    EXPECT_EQ(run([&](DayweaveApp& a) {
        service = registered_service(a, watcher);
        std::string error;
        EXPECT_TRUE(client.call(service, "/MenuBar", MENU, "Event",
                                g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0), &error))
            << error;
        // The loop ends by itself once the window is destroyed; should it not,
        // the test ends the program after the wait.
        if (!a.root->run_until([&] { return !a.root->main_window_exists(); }, WAIT_MS)) {
            ADD_FAILURE() << "Beenden did not end the program";
            a.exit_app();
        }
    }), 0);
    EXPECT_FALSE(service.empty());
    EXPECT_FALSE(client.has_owner(service));
    EXPECT_TRUE(make_instance_channel(channel_name)->claim()) << "the channel is free again";
}

}  // namespace
}  // namespace dayweave
