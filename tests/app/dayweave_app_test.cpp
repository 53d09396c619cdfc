#include "app/dayweave_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/fs_path.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "platform/null/null_platform.hpp"
#include "support/app_loop.hpp"
#include "support/fake_input.hpp"
#include "support/fake_platform.hpp"
#include "support/sni_test_watcher.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"
#include "tk/date_entry.hpp"
#include "app/week_export.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::DiagCapture;
using testing::TempHome;

// The backend this run's apps take by default: the desktop's, or the null
// one when the whole run goes without a desktop.
PlatformKind run_kind() { return platform_kind_from_environment(); }
constexpr const char* NO_TRAY_HOST = "ohne Infobereich: das Symbol des Null-Backends hat nie einen Host";

// Runs the test body in a directory of its own (the program reads its icons
// from the working directory when they are not beside it).
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDir() { fs::current_path(old_); }

private:
    fs::path old_;
};

class AppTest : public ::testing::Test {
protected:
    TempHome home;
    DiagCapture capture;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::string cwd = testing::make_temp_dir("dayweave-cwd");
    std::string channel = testing::make_temp_dir("dayweave-channel");
    // The channel in a runtime folder of the test's own, under a name of its own.
    testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", channel};
    std::string channel_name = utf8_path(fs_path(channel).filename());

    void SetUp() override { app_config::load(); }
    void TearDown() override {
        fs::remove_all(cwd);
        fs::remove_all(channel);
    }

    // The body runs inside the event loop; whatever it throws, the program
    // is ended so the test can't hang in the loop.
    AppServices services(std::function<void(DayweaveApp&)> on_running) {
        AppServices s;
        s.platform = platform;
        s.channel_name = channel_name;
        if (on_running) s.on_running = testing::failing_on_throw(std::move(on_running));
        return s;
    }
};

TEST_F(AppTest, StartPreparesTheStoreAndShowsTheMainWindowUntilExit) {
    WorkingDir wd(cwd);
    fs::copy_file(std::string(DAYWEAVE_BUILD_DIR) + "/icon.ico", cwd + "/icon.ico");
    std::map<std::string, std::string> seen;
    DayweaveApp app(services([&](DayweaveApp& a) {
        seen["title"] = a.root->call_string({"wm", "title", "."});
        a.root->call({"update"});
        seen["size"] = a.root->call_string({"winfo", "width", "."}) + "x" + a.root->call_string({"winfo", "height", "."});
        seen["background"] = a.root->call_string({".", "cget", "-background"});
        seen["total"] = a.root->call_string({"set", a.window.total_manual_time});
        seen["images"] = a.root->call_string({"image", "names"});
        a.exit_app();
    }));
    ASSERT_TRUE(app.is_first_instance);
    EXPECT_EQ(app.start(), 0);
    EXPECT_EQ(seen["title"], "Dayweave");
    EXPECT_EQ(seen["size"], "1000x700");
    EXPECT_EQ(seen["background"], "#2e2e2e");
    // Nothing booked. Whether the first drawing came before this look (it does
    // under a slow build) decides if the heading names the sampler's first
    // block as recorded and open yet.
    EXPECT_TRUE(std::regex_match(seen["total"], std::regex(R"(\(0\.00h\)|\(0\.00h von 0\.\d\dh\)( · 0\.\d\dh offen)?)")))
        << seen["total"];
    EXPECT_FALSE(seen["images"].empty());
    EXPECT_TRUE(fs::exists(app_config::CONFIG_PATH()));
    EXPECT_TRUE(fs::is_directory(app_config::ICON_CACHE_DIR()));
    Database db(app_config::DB_PATH());
    EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE name = 'manual_events'").size(), 1u);
    EXPECT_EQ(capture.count("WARNUNG: 'icon.ico' nicht gefunden."), 0u);
    // Exit gave the channel back.
    EXPECT_TRUE(make_instance_channel(run_kind(), channel_name)->claim());
    // The title-bar hint was asked for the main window.
    EXPECT_EQ(platform->dark_title_bars, std::vector<std::string>{"."});
    EXPECT_EQ(platform->owned_windows, std::vector<std::string>{"."});
}

TEST_F(AppTest, MissingOrUnreadableIconGivesOneWarningAndTheProgramRuns) {
    WorkingDir wd(cwd);
    testing::ScopedProgramFolder program(cwd);  // in place of the build folder's real icons
    for (bool present : {false, true}) {
        if (present) testing::write_file(cwd + "/icon.ico", "kein Bild");
        DiagCapture lines;
        bool ran = false;
        DayweaveApp app(services([&](DayweaveApp& a) {
            ran = true;
            a.exit_app();
        }));
        EXPECT_EQ(app.start(), 0);
        EXPECT_TRUE(ran);
        EXPECT_EQ(lines.count("WARNUNG: 'icon.ico' nicht gefunden."), 1u);
    }
}

TEST_F(AppTest, CloseRequestHidesAndAFocusRequestBringsTheWindowBack) {
    if (run_kind() == PlatformKind::null) GTEST_SKIP() << NO_TRAY_HOST;
    WorkingDir wd(cwd);
    // A notification area shows the icon, so the close box may hide the window.
    testing::PrivateBus bus;
    testing::TestWatcher watcher(bus.address());
    std::vector<std::string> states;
    DayweaveApp app(services([&](DayweaveApp& a) {
        EXPECT_TRUE(a.root->run_until([&] { return a.tray_icon->host_present(); }, 5000));
        a.root->call({"update"});
        a.root->call({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
        a.root->call({"eval", a.root->call_string({"wm", "protocol", ".", "WM_DELETE_WINDOW"})});
        states.push_back(a.root->call_string({"wm", "state", "."}));
        std::string failure;
        std::thread second([&] {
            try {
                make_instance_channel(run_kind(), channel_name)->send_focus();
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        a.root->run_until([&] { return a.root->call_string({"wm", "state", "."}) == "normal"; }, 5000);
        second.join();
        EXPECT_EQ(failure, "");
        states.push_back(a.root->call_string({"wm", "state", "."}));
        a.root->call({"wm", "iconify", "."});
        a._focus_window();
        states.push_back(a.root->call_string({"wm", "state", "."}));
        a.exit_app();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_EQ(states, (std::vector<std::string>{"withdrawn", "normal", "normal"}));
}

// On the null backend the whole app goes without a desktop: the channel is
// the in-memory one (no socket in the runtime folder), the tray icon asks no
// notification area on the bus, and without a clock of the caller's the
// day stands at the start while the sampler keeps its real pace.
TEST_F(AppTest, OnTheNullBackendChannelTrayAndClockAreTheNullOnes) {
    WorkingDir wd(cwd);
    testing::PrivateBus bus;
    testing::TestWatcher watcher(bus.address());  // a notification area the icon could register with
    AppServices s;
    s.platform_kind = PlatformKind::null;
    s.channel_name = channel_name;
    std::map<std::string, std::string> seen;
    s.on_running = testing::failing_on_throw([&](DayweaveApp& a) {
        seen["platform"] = dynamic_cast<NullPlatform*>(a.services().platform.get()) ? "null" : "other";
        auto* clock = dynamic_cast<FixedClock*>(a.services().clock.get());
        seen["clock"] = clock ? "fixed" : "other";
        if (clock) {
            const LocalTime before = clock->now();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen["clock stands"] = clock->now() == before ? "yes" : "no";
        }
        auto blocks = [] { return Database(app_config::DB_PATH()).query("SELECT 1 FROM activity_events").size(); };
        a.root->run_until([&] { return blocks() > 0; }, 5000);
        // Meanwhile a sampler on a clock that raced ahead would store block after block.
        seen["registered"] = watcher.wait_registrations(1, std::chrono::milliseconds(1500)) ? "yes" : "no";
        seen["blocks"] = std::to_string(blocks());
        seen["host"] = a.tray_icon && a.tray_icon->host_present() ? "yes" : "no";
        // The test's bus keeps a folder of its own there; a channel would be a socket.
        seen["sockets"] = "";
        for (const auto& e : fs::recursive_directory_iterator(channel))
            if (e.is_socket()) seen["sockets"] += utf8_path(e.path()) + " ";
        seen["null channel free"] = make_instance_channel(PlatformKind::null, channel_name)->claim() ? "yes" : "no";
        // The listener serves the in-memory channel: a hand-over there is taken.
        std::atomic<bool> done{false};
        std::string failure;
        std::thread second([&] {
            try {
                make_instance_channel(PlatformKind::null, channel_name)->send_focus();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            done = true;
        });
        a.root->run_until([&] { return done.load(); }, 5000);
        second.join();
        seen["focus"] = failure;
        a.exit_app();
    });
    DayweaveApp app(s);
    ASSERT_TRUE(app.is_first_instance);
    EXPECT_EQ(app.start(), 0);
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"platform", "null"},
                                                        {"clock", "fixed"},
                                                        {"clock stands", "yes"},
                                                        {"registered", "no"},
                                                        {"host", "no"},
                                                        {"sockets", ""},
                                                        {"null channel free", "no"},
                                                        {"focus", ""},
                                                        {"blocks", "1"}}));

    // A clock handed in is kept on the null backend too.
    auto fake_clock = std::make_shared<testing::FakeClock>(make_local_time(2024, 3, 7, 10, 3, 0));
    AppServices with_clock;
    with_clock.platform_kind = PlatformKind::null;
    with_clock.channel_name = channel_name;
    with_clock.clock = fake_clock;
    DayweaveApp second(with_clock);
    EXPECT_EQ(second.services().clock, fake_clock);
    EXPECT_EQ(second.today(), std::chrono::year_month_day(std::chrono::year(2024), std::chrono::month(3),
                                                          std::chrono::day(7)));
}

TEST_F(AppTest, SecondInstanceHandsOverAndPreparesNothing) {
    DayweaveApp first(services({}));
    ASSERT_TRUE(first.is_first_instance);
    DayweaveApp second(services({}));
    EXPECT_FALSE(second.is_first_instance);
    std::atomic<int> received{0};
    std::thread listener([&] { first.server_socket->serve([&] { ++received; }); });
    EXPECT_EQ(second.start(), 0);
    // The hand-over waits until the first instance has taken the request.
    EXPECT_EQ(received, 1);
    first.server_socket->close();
    listener.join();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Anwendung läuft bereits. Sende Fokus-Signal und beende mich."});
    EXPECT_FALSE(fs::exists(app_config::CONFIG_PATH()));
    EXPECT_FALSE(fs::exists(app_config::DB_PATH()));
    EXPECT_FALSE(fs::exists(app_config::ICON_CACHE_DIR()));
}

TEST_F(AppTest, ChannelHeldByAProgramThatNeverAnswersStillEndsWithZero) {
    // Holds the channel but never serves it: the request is never taken.
    std::unique_ptr<InstanceChannel> holder = make_instance_channel(run_kind(), channel_name);
    ASSERT_TRUE(holder->claim());
    DayweaveApp app(services({}));
    EXPECT_FALSE(app.is_first_instance);
    EXPECT_EQ(app.start(), 0);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Anwendung läuft bereits. Sende Fokus-Signal und beende mich.");
    EXPECT_EQ(lines[1].rfind("Fehler bei der Kommunikation mit der Hauptinstanz: ", 0), 0u) << lines[1];
}

TEST_F(AppTest, TheSamplerRecordsWhileTheWindowRuns) {
    WorkingDir wd(cwd);
    platform->foreground = ForegroundWindow{5, "Notizen – Editor"};
    platform->window_pids[5] = 77;
    platform->executables[77] = "/usr/bin/gedit";
    std::size_t rows = 0;
    DayweaveApp app(services([&](DayweaveApp& a) {
        a.root->run_until([&] {
            Database db(app_config::DB_PATH());
            rows = db.query("SELECT 1 FROM activity_events WHERE app_name = 'gedit'").size();
            return rows > 0;
        }, 5000);
        a.exit_app();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_EQ(rows, 1u);
}

// "Beenden" between a failed insert and the next block: the kept block is
// saved on the way out instead of being lost.
TEST_F(AppTest, ABlockWhoseInsertFailedIsSavedAtAnOrderlyExit) {
    WorkingDir wd(cwd);
    platform->foreground = ForegroundWindow{5, "Notizen – Editor"};
    platform->window_pids[5] = 77;
    platform->executables[77] = "/usr/bin/gedit";
    settings_manager::setup_database();
    {
        Database db(app_config::DB_PATH());
        db.execute("CREATE TRIGGER refuse BEFORE INSERT ON activity_events BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END");
        db.commit();
    }
    bool failed = false;
    DayweaveApp app(services([&](DayweaveApp& a) {
        failed = a.root->run_until([&] {
            for (const std::string& line : capture.lines())
                if (line.find("konnte nicht gespeichert werden: abgelehnt") != std::string::npos) return true;
            return false;
        }, 5000);
        Database db(app_config::DB_PATH());
        db.execute("DROP TRIGGER refuse");
        db.commit();
        a.exit_app();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_TRUE(failed);
    Database db(app_config::DB_PATH());
    EXPECT_EQ(db.query("SELECT 1 FROM activity_events WHERE app_name = 'gedit'").size(), 1u);
}

// Hidden to the tray and shown again, the window stands where it stood. A
// window manager takes a hidden window out of its frame and leaves it where
// the frame's inside was, which Tk then reads as the window's new place; here
// the test moves the hidden window as that manager would.
TEST_F(AppTest, TheWindowComesBackWhereItStoodBeforeItWasHidden) {
    if (run_kind() == PlatformKind::null) GTEST_SKIP() << NO_TRAY_HOST;
    WorkingDir wd(cwd);
    testing::PrivateBus bus;
    testing::TestWatcher watcher(bus.address());  // a notification area: the close box hides
    std::vector<std::string> seen;
    DayweaveApp app(services([&](DayweaveApp& a) {
        tk::Interp& ui = *a.root;
        testing::XTestClient x;
        if (!ui.run_until([&] { return a.tray_icon->host_present(); }, 5000)) throw std::runtime_error("no tray host");
        ui.call({"wm", "geometry", ".", "+137+91"});
        ui.call({"update"});
        const xcb_window_t wrapper = testing::tk_wrapper(x, ui, ".");
        auto place = [&] {
            auto* t = xcb_translate_coordinates_reply(
                x.connection(), xcb_translate_coordinates(x.connection(), wrapper, x.root(), 0, 0), nullptr);
            std::string at = t ? std::to_string(t->dst_x) + "," + std::to_string(t->dst_y) : "?";
            std::free(t);
            return at + " " + ui.call_string({"wm", "geometry", "."});
        };
        seen.push_back(place());
        x.send_delete_window(wrapper);
        if (!ui.run_until([&] { return ui.call_string({"wm", "state", "."}) == "withdrawn"; }, 5000))
            throw std::runtime_error("the close box did not hide the window");
        const std::uint32_t moved[] = {137 + 6, 91 + 27};  // the frame's border and title bar
        xcb_configure_window(x.connection(), wrapper, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moved);
        x.flush();
        // Tk has taken the new place for the window's own.
        if (!ui.run_until([&] { return ui.call_string({"wm", "geometry", "."}) == "1000x700+143+118"; }, 5000))
            throw std::runtime_error("Tk never saw the hidden window move");
        a.show_window();
        ui.run_until([&] { return x.is_viewable(wrapper); }, 5000);
        ui.call({"update"});
        seen.push_back(place());
        a.exit_app();
    }));
    EXPECT_EQ(app.start(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "137,91 1000x700+137+91");
    EXPECT_EQ(seen[1], seen[0]);
}

// The day keys of the main window, pressed on the keyboard through the X
// server, with the focus in the date field and in a timeline; and left alone
// while a window holds the input grab.
TEST_F(AppTest, AltLeftAltRightAndAltHomeMoveTheDayLikeTheButtons) {
    testing::PrivateDisplay display;  // keys go to the focus: no other test may take it
    WorkingDir wd(cwd);
    struct Press {
        const char* key;
        int days_back;  // the day shown afterwards
    };
    const Press presses[] = {
        {"Left", 1}, {"Left", 2}, {"Right", 1}, {"Home", 0}, {"Right", 0}, {"Left", 1}, {"Home", 0},
    };
    std::vector<std::string> seen, expected;
    DayweaveApp app(services([&](DayweaveApp& a) {
        tk::Interp& ui = *a.root;
        testing::XTestClient x(testing::PrivateDisplay::name());
        testing::FakeInput input(x.connection(), x.root());
        const std::chrono::sys_days today{a.today()};
        auto days_back = [&] { return static_cast<int>((today - std::chrono::sys_days{a.displayed_date}).count()); };
        auto shown = [&] { return std::to_string(days_back()) + " " + ui.call_string({a.window.date_field->entry(), "get"}); };
        for (const std::string& focus : {a.window.date_field->entry(), a.window.canvas_manual}) {
            ui.call({"focus", "-force", focus});
            if (!ui.run_until([&] { return testing::has_focus(ui, ".", focus); }, 5000))
                throw std::runtime_error("no keyboard focus in " + focus);
            for (const Press& p : presses) {
                input.chord({"Alt_L", p.key});
                ui.run_until([&] { return days_back() == p.days_back; }, 2000);
                ui.run_until([] { return false; }, 50);  // a second move would come now
                seen.push_back(focus + " Alt+" + p.key + ": " + shown());
                expected.push_back(focus + " Alt+" + p.key + ": " + std::to_string(p.days_back) + " " +
                                   tk::format_date(std::chrono::year_month_day{today - std::chrono::days{p.days_back}}));
            }
        }
        // The week view's arrows move by a week; Alt+Home goes back to today's day.
        a.show_week();
        ui.call({"focus", "-force", a.window.week_canvas});
        if (!ui.run_until([&] { return testing::has_focus(ui, ".", a.window.week_canvas); }, 5000))
            throw std::runtime_error("no keyboard focus in the week");
        const Press week_presses[] = {{"Left", 7}, {"Left", 14}, {"Right", 7}, {"Right", 0}, {"Home", 0}};
        for (const Press& p : week_presses) {
            input.chord({"Alt_L", p.key});
            ui.run_until([&] { return days_back() == p.days_back; }, 2000);
            ui.run_until([] { return false; }, 50);
            seen.push_back(std::string("week Alt+") + p.key + ": " + shown() + (a.week_shown ? " Woche" : " Tag"));
            expected.push_back(std::string("week Alt+") + p.key + ": " + std::to_string(p.days_back) + " " +
                               tk::format_date(std::chrono::year_month_day{today - std::chrono::days{p.days_back}}) +
                               (p.key == std::string("Home") ? " Tag" : " Woche"));
        }
        // A window holding the grab: the keys don't reach the day.
        ui.call({"toplevel", ".holder"});
        ui.call({"update"});
        ui.call({"grab", "set", ".holder"});
        ui.call({"focus", "-force", a.window.date_field->entry()});
        ui.run_until([&] { return testing::has_focus(ui, ".", a.window.date_field->entry()); }, 5000);
        input.chord({"Alt_L", "Left"});
        ui.run_until([] { return false; }, 300);
        seen.push_back("grabbed: " + shown());
        expected.push_back("grabbed: 0 " + tk::format_date(a.today()));
        a.exit_app();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_EQ(seen, expected);
}

// Ctrl+A in a field selects its whole text and leaves the cursor at its end,
// in the themed fields (the date field, the dialogs' fields) and plain ones.
TEST_F(AppTest, ControlASelectsTheWholeFieldWithTheCursorAtItsEnd) {
    testing::PrivateDisplay display;
    WorkingDir wd(cwd);
    std::vector<std::string> seen;
    DayweaveApp app(services([&](DayweaveApp& a) {
        tk::Interp& ui = *a.root;
        testing::XTestClient x(testing::PrivateDisplay::name());
        testing::FakeInput input(x.connection(), x.root());
        ui.call({"entry", ".main.plain"});
        ui.call({"grid", ".main.plain", "-row", 2, "-column", 0});
        ui.call({".main.plain", "insert", 0, "Besprechung mit Team"});
        for (const std::string& field : {a.window.date_field->entry(), std::string(".main.plain")}) {
            ui.call({"focus", "-force", field});
            if (!ui.run_until([&] { return testing::has_focus(ui, ".", field); }, 5000))
                throw std::runtime_error("no keyboard focus in " + field);
            ui.call({field, "icursor", 3});
            ui.call({field, "selection", "clear"});
            input.chord({"Control_L", "a"});
            ui.run_until([&] { return ui.call_int({field, "selection", "present"}) != 0; }, 2000);
            ui.run_until([] { return false; }, 50);
            const std::string length = std::to_string(ui.call_string({field, "get"}).size());
            std::string line = field + ": ";
            if (ui.call_int({field, "selection", "present"}))
                line += ui.call_string({field, "index", "sel.first"}) + "-" + ui.call_string({field, "index", "sel.last"});
            line += " cursor " + ui.call_string({field, "index", "insert"}) + " of " + length;
            seen.push_back(line);
        }
        a.exit_app();
    }));
    EXPECT_EQ(app.start(), 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], ".nav.date.e: 0-10 cursor 10 of 10");
    EXPECT_EQ(seen[1], ".main.plain: 0-20 cursor 20 of 20");
}

TEST_F(AppTest, TheWeeksExportHoldsMondayToSundayAndAFailureLeavesTheFileAsItWas) {
    using std::chrono::year;
    struct Name {
        std::chrono::year_month_day day;
        const char* file;
    };
    for (const Name& n : {Name{year{2026} / 12 / 17, "Dayweave-Woche-2026-51.csv"},
                          Name{year{2027} / 1 / 1, "Dayweave-Woche-2026-53.csv"},
                          Name{year{2025} / 1 / 1, "Dayweave-Woche-2025-01.csv"}})
        EXPECT_EQ(week_export_file_name(n.day), n.file);

    settings_manager::setup_database();
    {
        Database db(app_config::DB_PATH());
        for (const char* start : {"2026-12-13 10:00:00", "2026-12-14 09:00:00", "2026-12-20 23:55:00",
                                  "2026-12-21 08:00:00"}) {
            const LocalTime t = parse_timestamp(start).value();
            db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, "
                       "comment) VALUES (?, ?, '[#1] Aufgabe', '1', '9', '')",
                       {format_timestamp(t), format_timestamp(t + std::chrono::minutes{5})});
        }
        db.commit();
    }
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string file = cwd + "/woche.csv";
    EXPECT_EQ(write_week_csv(app_config::DB_PATH(), year{2026} / 12 / 17, file), 0u);
    const std::string csv = read(file);
    std::vector<std::string> dates;
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos && at + 2 < csv.size(); at = csv.find("\r\n", at + 2))
        dates.push_back(csv.substr(at + 2, 16));
    EXPECT_EQ(dates, (std::vector<std::string>{"2026-12-14,09:00", "2026-12-20,23:55"})) << csv;

    struct Failure {
        const char* what;
        std::string db, path, message;
    };
    const Failure failures[] = {
        {"no such folder", app_config::DB_PATH(), cwd + "/fehlt/woche.csv", "konnte nicht geschrieben werden"},
        {"no database", cwd + "/keine.db", file, ""},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        testing::write_file(file, "alt");
        try {
            write_week_csv(f.db, year{2026} / 12 / 17, f.path);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(read(file), "alt");
    }
}

}  // namespace
}  // namespace dayweave
