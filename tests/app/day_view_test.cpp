// The main window's day view, driven through the real event loop with a
// clock the test sets.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "common/fs_path.hpp"
#include "app/dayweave_app.hpp"
#include "common/theme.hpp"
#include "support/app_loop.hpp"
#include "support/fake_platform.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/rows.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"
#include "timeline/week_view.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;
using testing::DiagCapture;
using testing::FakeClock;
using testing::TempHome;

class DayViewTest : public ::testing::Test {
protected:
    TempHome home;
    // The channel in a runtime folder of the test's own, under a name of its own.
    testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", home.path()};
    DiagCapture capture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(make_local_time(2024, 3, 7, 10, 3, 20.5));

    void SetUp() override {
        app_config::load();
        settings_manager::setup_database();
    }

    // Runs `body` inside the event loop once the first drawing is done; the
    // program ends afterwards whatever happens.
    void run(const std::function<void(DayweaveApp&)>& body, const std::function<void()>& before = {}) {
        AppServices s;
        s.platform = std::make_shared<FakePlatform>();
        s.clock = clock;
        s.channel_name = utf8_path(fs_path(home.path()).filename());
        s.run_sampler = false;
        s.on_running = testing::failing_on_throw([&](DayweaveApp& app) {
            app.root->run_until([&] { return !items(app, app.window.canvas_auto).empty(); }, 5000);
            body(app);
            app.exit_app();
        });
        DayweaveApp app(s);
        if (before) before();
        EXPECT_EQ(app.start(), 0);
    }

    static std::vector<std::string> items(DayweaveApp& app, const std::string& canvas, const std::string& tag = "all") {
        std::vector<std::string> out;
        for (const tk::Obj& o : app.root->call({canvas, "find", "withtag", tag}).elements()) out.push_back(o.str());
        return out;
    }
    // Item ids only grow: the first id tells which redraw made the canvas.
    static long long first_item(DayweaveApp& app) { return std::stoll(items(app, app.window.canvas_auto).front()); }
    static void pump(DayweaveApp& app, int ms) { app.root->run_until([] { return false; }, ms); }

    void add_entry(LocalTime start, int minutes, const std::string& description) {
        Database db(app_config::DB_PATH());
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES (?, ?, ?, '1', '1', '')",
                   {format_timestamp(start), format_timestamp(start + std::chrono::minutes{minutes}), description});
        db.commit();
    }
    // Five-minute records of one application from `start` on.
    void add_records(LocalTime start, int blocks, const std::string& app) {
        Database db(app_config::DB_PATH());
        for (int i = 0; i < blocks; ++i) {
            const LocalTime s = start + std::chrono::minutes{5 * i};
            db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, 'F', ?, ?)",
                       {app, format_timestamp(s), format_timestamp(s + std::chrono::minutes{5})});
        }
        db.commit();
    }
    static std::vector<std::string> texts(DayweaveApp& app, const std::string& canvas, const std::string& tag) {
        std::vector<std::string> out;
        for (const std::string& id : items(app, canvas, tag))
            if (app.root->call_string({canvas, "type", id}) == "text")
                out.push_back(app.root->call_string({canvas, "itemcget", id, "-text"}));
        return out;
    }
};

TEST_F(DayViewTest, TheWindowHasItsBarHeadingsAndTodaysView) {
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        EXPECT_EQ(ui.call_string({"ttk::style", "theme", "use"}), "clam");
        EXPECT_EQ(ui.call_string({"pack", "slaves", ".nav"}), ".nav.prev .nav.date .nav.next .nav.today .nav.week .nav.settings");
        EXPECT_EQ(ui.call_string({".nav.settings", "cget", "-text"}), "\u2699\uFE0F");
        EXPECT_EQ(ui.call_string({".nav.date.e", "get"}), "07.03.2024");
        EXPECT_EQ(ui.call_string({".nav.date.e", "cget", "-style"}), "my.DateEntry");
        EXPECT_EQ(ui.call_string({".main.auto_title", "cget", "-text"}), "Automatisch erfasst");
        EXPECT_EQ(ui.call_string({"set", app.window.total_manual_time}), "(0.00h von 0.00h)");
        ui.call({"update"});
        EXPECT_EQ(ui.call_int({"winfo", "width", app.window.canvas_auto}), ui.call_int({"winfo", "width", app.window.canvas_manual}));
        // The gear stands at the right edge.
        EXPECT_GT(ui.call_int({"winfo", "x", ".nav.settings"}), 900);
        EXPECT_EQ(items(app, app.window.canvas_auto, "now_line").size(), 1u);
    });
}

TEST_F(DayViewTest, TheScrollbarAndTheDateFieldKeepNoneOfClamsLightColours) {
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        // A vertical ttk scrollbar without a style of its own draws with Vertical.TScrollbar.
        EXPECT_EQ(ui.call_string({"winfo", "class", ".main.scroll"}), "TScrollbar");
        EXPECT_EQ(ui.call_string({".main.scroll", "cget", "-style"}), "");
        EXPECT_EQ(ui.call_string({".main.scroll", "cget", "-orient"}), "vertical");
        struct Look {
            const char* style;
            const char* option;
            const char* state;
            const char* colour;
        };
        const std::vector<Look> looks = {
            {"Vertical.TScrollbar", "-troughcolor", "", COLOR_BG},
            {"Vertical.TScrollbar", "-bordercolor", "", COLOR_BG},
            {"Vertical.TScrollbar", "-background", "", COLOR_BUTTON},
            {"Vertical.TScrollbar", "-lightcolor", "", COLOR_BUTTON},
            {"Vertical.TScrollbar", "-darkcolor", "", COLOR_BUTTON},
            {"Vertical.TScrollbar", "-arrowcolor", "", COLOR_FG},
            {"Vertical.TScrollbar", "-background", "active", COLOR_BUTTON_ACTIVE},
            {"Vertical.TScrollbar", "-lightcolor", "active", COLOR_BUTTON_ACTIVE},
            {"Vertical.TScrollbar", "-background", "pressed", COLOR_BUTTON_ACTIVE},
            {"my.DateEntry", "-fieldbackground", "", COLOR_BG},
            {"my.DateEntry", "-bordercolor", "", COLOR_BG},
            {"my.DateEntry", "-lightcolor", "", COLOR_BG},
            {"my.DateEntry", "-darkcolor", "", COLOR_BG},
            {"my.DateEntry", "-lightcolor", "focus", COLOR_BG},
            {"my.DateEntry", "-bordercolor", "focus", COLOR_BG},
        };
        for (const Look& look : looks)
            EXPECT_EQ(ui.call_string({"ttk::style", "lookup", look.style, look.option, look.state}), look.colour)
                << look.style << " " << look.option << " " << look.state;
    });
}

TEST_F(DayViewTest, NavigationMovesBetweenDaysAndNeverPastToday) {
    add_entry(make_local_time(2024, 3, 6, 9, 0), 75, "#1 Gestern");
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        long long drawn = first_item(app);
        ui.call({".nav.next", "invoke"});  // today: nothing
        ui.call({".nav.today", "invoke"});  // today: nothing either
        EXPECT_EQ(first_item(app), drawn);
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});

        ui.call({".nav.prev", "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 6});
        EXPECT_EQ(ui.call_string({".nav.date.e", "get"}), "06.03.2024");
        EXPECT_EQ(ui.call_string({"set", app.window.total_manual_time}), "(1.25h von 0.00h)");
        EXPECT_TRUE(items(app, app.window.canvas_auto, "now_line").empty());
        EXPECT_EQ(items(app, app.window.canvas_manual, "manual_event_1").size(), 3u);

        ui.call({".nav.next", "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});
        EXPECT_EQ(ui.call_string({"set", app.window.total_manual_time}), "(0.00h von 0.00h)");
        ui.call({".nav.prev", "invoke"});
        ui.call({".nav.prev", "invoke"});
        ui.call({".nav.today", "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});
        EXPECT_EQ(items(app, app.window.canvas_manual, "now_line").size(), 1u);
    });
}

TEST_F(DayViewTest, OneMinuteRefreshIsPendingAtATimeAndFollowsTheClock) {
    run([&](DayweaveApp& app) {
        ASSERT_TRUE(app.root->pending(app.refresh_timer));
        tk::TimerId first = app.refresh_timer;
        app.draw_timeline(app.displayed_date);
        app.draw_timeline(app.displayed_date);
        EXPECT_FALSE(app.root->pending(first));
        EXPECT_TRUE(app.root->pending(app.refresh_timer));
        // Another day leaves the pending refresh alone and schedules none.
        tk::TimerId today_refresh = app.refresh_timer;
        app.show_previous_day();
        EXPECT_EQ(app.refresh_timer, today_refresh);
        EXPECT_TRUE(app.root->pending(today_refresh));
        app.show_today();
        // The line moves with the clock: 5 pixels a minute.
        auto y_of_line = [&] {
            return app.root->call({app.window.canvas_auto, "coords", items(app, app.window.canvas_auto, "now_line")[0]}).elements()[1].to_double();
        };
        double before = y_of_line();
        clock->advance(60);
        app.draw_timeline(app.displayed_date);
        EXPECT_DOUBLE_EQ(y_of_line(), before + 5);
    });
}

TEST_F(DayViewTest, WhileWithdrawnTheMinuteRefreshDrawsAndArmsNothingAndShowingDrawsAtOnce) {
    run([&](DayweaveApp& app) {
        auto y_of_line = [&] {
            return app.root->call({app.window.canvas_auto, "coords", items(app, app.window.canvas_auto, "now_line")[0]}).elements()[1].to_double();
        };
        const double line_before = y_of_line();
        app.root->call({"wm", "withdraw", "."});  // what the close box does beside a tray
        ASSERT_EQ(app.root->call_string({"wm", "state", "."}), "withdrawn");
        const long long hidden_view = first_item(app);
        // An hour passes hidden, each pending refresh run when its minute is
        // up: the one pending at the hiding runs and leaves no further
        // wake-up behind, fewer than the sampler's one per block.
        ASSERT_TRUE(app.root->pending(app.refresh_timer));
        int wake_ups = 0;
        for (int minute = 0; minute < 60; ++minute) {
            clock->advance(60);
            if (app.root->pending(app.refresh_timer)) {
                ++wake_ups;
                app.minute_refresh();
            }
        }
        EXPECT_EQ(wake_ups, 1);
        EXPECT_LE(wake_ups, 60 / BLOCK_DURATION_MINUTES);
        EXPECT_FALSE(app.root->pending(app.refresh_timer));
        EXPECT_EQ(first_item(app), hidden_view);
        EXPECT_DOUBLE_EQ(y_of_line(), line_before);
        // Shown again: today as it is now, and the refresh is back.
        app.show_window();
        EXPECT_EQ(app.root->call_string({"wm", "state", "."}), "normal");
        EXPECT_GT(first_item(app), hidden_view);
        EXPECT_DOUBLE_EQ(y_of_line(), line_before + 60 * 5);
        EXPECT_TRUE(app.root->pending(app.refresh_timer));
        // A shown window is refreshed as before, and showing it again does not redraw.
        const long long shown_view = first_item(app);
        app.show_window();
        EXPECT_EQ(first_item(app), shown_view);
        clock->advance(60);
        app.minute_refresh();
        EXPECT_GT(first_item(app), shown_view);
        EXPECT_DOUBLE_EQ(y_of_line(), line_before + 61 * 5);
    });
}

TEST_F(DayViewTest, AFailedDrawingOnShowIsPrintedAndTheWindowShowsAllTheSame) {
    run([&](DayweaveApp& app) {
        app.root->call({"wm", "withdraw", "."});
        app.minute_refresh();
        std::filesystem::remove(app_config::DB_PATH());
        std::filesystem::create_directory(app_config::DB_PATH());  // can't be opened as a file
        app.show_window();
        EXPECT_EQ(app.root->call_string({"wm", "state", "."}), "normal");
        bool printed = false;
        for (const auto& line : capture.lines()) printed = printed || line.rfind("Fehler beim Zeichnen des Tages: ", 0) == 0;
        EXPECT_TRUE(printed);
        // The failed drawing of today still keeps the view following the clock.
        EXPECT_TRUE(app.root->pending(app.refresh_timer));
    });
}

TEST_F(DayViewTest, AtMidnightTheViewStaysOnTheDayThatEnded) {
    clock->set(make_local_time(2024, 3, 7, 23, 59, 30));
    run([&](DayweaveApp& app) {
        clock->set(make_local_time(2024, 3, 8, 0, 0, 30));
        app.draw_timeline(app.displayed_date);  // what the minute refresh does
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});
        EXPECT_TRUE(items(app, app.window.canvas_auto, "now_line").empty());
    });
}

TEST_F(DayViewTest, ResizeBurstsGiveOneRedrawAfterTheLast) {
    run([&](DayweaveApp& app) {
        long long before = first_item(app);
        for (int i = 0; i < 10; ++i) {
            app.root->call({"event", "generate", ".", "<Configure>", "-width", 900 + i, "-height", 700});
            pump(app, 20);
        }
        EXPECT_EQ(first_item(app), before);  // still waiting for the burst to end
        pump(app, 200);
        long long after = first_item(app);
        EXPECT_GT(after, before);
        pump(app, 200);
        EXPECT_EQ(first_item(app), after);  // and only one redraw
    });
}

TEST_F(DayViewTest, WheelAndScrollbarMoveBothCanvasesAlike) {
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        auto top = [&](const std::string& c) { return ui.call({c, "yview"}).elements()[0].to_double(); };
        ui.call({".main.scroll", "set", 0, 0.1});
        std::string command = ui.call_string({".main.scroll", "cget", "-command"});
        ui.call({command, "moveto", 0.5});
        EXPECT_DOUBLE_EQ(top(app.window.canvas_auto), 0.5);
        EXPECT_DOUBLE_EQ(top(app.window.canvas_manual), 0.5);
        double start = top(app.window.canvas_auto);
        ui.call({"event", "generate", app.window.canvas_manual, "<MouseWheel>", "-delta", 120});
        double up_small = top(app.window.canvas_auto);
        ui.call({"event", "generate", app.window.canvas_manual, "<MouseWheel>", "-delta", 480});
        double up_big = top(app.window.canvas_auto);
        EXPECT_LT(up_small, start);
        // One unit whatever the delta (the canvas rounds to whole pixels: 1/7220).
        const double pixel = 1.0 / 7220;
        EXPECT_NEAR(start - up_small, up_small - up_big, 2 * pixel);
        ui.call({"event", "generate", app.window.canvas_auto, "<Button-5>"});
        EXPECT_NEAR(top(app.window.canvas_auto), up_small, 2 * pixel);
        ui.call({"event", "generate", ".nav.today", "<Button-4>"});  // anywhere in the program
        EXPECT_NEAR(top(app.window.canvas_auto), up_big, 2 * pixel);
        EXPECT_DOUBLE_EQ(top(app.window.canvas_manual), top(app.window.canvas_auto));
    });
}

TEST_F(DayViewTest, TheFirstScrollPutsTheLineAThirdDown) {
    run([&](DayweaveApp& app) {
        pump(app, 600);  // the 500 ms timer
        tk::Interp& ui = *app.root;
        double line_y = ui.call({app.window.canvas_auto, "coords", items(app, app.window.canvas_auto, "now_line")[0]}).elements()[1].to_double();
        double view_top = ui.call_double({app.window.canvas_auto, "canvasy", 0});
        double visible = static_cast<double>(ui.call_int({"winfo", "height", app.window.canvas_auto}));
        EXPECT_NEAR(line_y - view_top, visible / 3, 5.0);  // the canvas scrolls in whole pixels
        EXPECT_DOUBLE_EQ(ui.call_double({app.window.canvas_manual, "canvasy", 0}), view_top);
    });
}

TEST_F(DayViewTest, PickingADayInTheCalendarShowsIt) {
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        tk::DateEntry& field = *app.window.date_field;
        ui.call({".nav.date.b", "invoke"});
        EXPECT_TRUE(field.calendar_open());
        EXPECT_EQ(ui.call_string({field.month_label(), "cget", "-text"}), "März 2024");
        ui.call({field.previous_month_button(), "invoke"});
        EXPECT_EQ(ui.call_string({field.month_label(), "cget", "-text"}), "Februar 2024");
        ui.call({field.day_button(29), "invoke"});
        EXPECT_FALSE(field.calendar_open());
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 2 / 29});
        EXPECT_EQ(ui.call_string({".nav.date.e", "get"}), "29.02.2024");
        EXPECT_TRUE(items(app, app.window.canvas_auto, "now_line").empty());

        // A malformed date typed in does not move the view. The keys go to the
        // bindings directly: tests in parallel share the display and its focus.
        auto press = [&](const std::string& window, const char* key) {
            ui.call({"eval", ui.call_string({"bind", window, key})});
        };
        ui.call({".nav.date.e", "delete", 0, "end"});
        ui.call({".nav.date.e", "insert", 0, "31.02.2024"});
        press(".nav.date.e", "<Return>");
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 2 / 29});
        EXPECT_EQ(ui.call_string({".nav.date.e", "get"}), "29.02.2024");
        // A valid one does; Escape closes an open calendar.
        ui.call({".nav.date.e", "delete", 0, "end"});
        ui.call({".nav.date.e", "insert", 0, "01.03.2024"});
        press(".nav.date.e", "<Return>");
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 1});
        ui.call({".nav.date.b", "invoke"});
        press(field.calendar(), "<Escape>");
        EXPECT_FALSE(field.calendar_open());
        // Today is marked in the calendar.
        ui.call({".nav.date.b", "invoke"});  // opens on the shown month, March
        EXPECT_EQ(ui.call_string({field.day_button(7), "cget", "-foreground"}), "#f18557");
        ui.call({field.next_month_button(), "invoke"});
        ui.call({field.previous_month_button(), "invoke"});
        ui.call({field.day_button(9), "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 9});  // a later day can be shown
        ui.call({".nav.next", "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 9});
    });
}

TEST_F(DayViewTest, ABrokenDatabaseDuringARedrawIsPrintedAndTheLoopGoesOn) {
    run([&](DayweaveApp& app) {
        std::filesystem::remove(app_config::DB_PATH());
        std::filesystem::create_directory(app_config::DB_PATH());  // can't be opened as a file
        app.on_resize();
        pump(app, 300);
        bool printed = false;
        for (const auto& line : capture.lines()) printed = printed || line.rfind("Fehler in einem Timer: ", 0) == 0;
        EXPECT_TRUE(printed);
        std::filesystem::remove(app_config::DB_PATH());
        settings_manager::setup_database();
        app.show_previous_day();  // the next navigation draws again
        EXPECT_EQ(items(app, app.window.canvas_auto).size(), 576u);
    });
}

// Runs `redraw` the way the minute refresh runs it: the pending refresh is
// taken (as when it fires) and the redraw runs inside a timer, so a failure
// goes where a failing refresh's goes.
void refresh_now(DayweaveApp& app) {
    app.root->cancel(app.refresh_timer);
    app.root->after(0, [&app] { app.draw_timeline(app.displayed_date); });
}

TEST_F(DayViewTest, ARefreshThatMeetsALockLongerThanTheBusyTimeOutArmsTheNextOne) {
    run([&](DayweaveApp& app) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(app_config::DB_PATH().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        refresh_now(app);
        auto failed = [&] {
            for (const auto& line : capture.lines())
                if (line.rfind("Fehler in einem Timer: ", 0) == 0 && line.find("locked") != std::string::npos) return true;
            return false;
        };
        // The redraw waits out the five-second busy time-out, then fails.
        EXPECT_TRUE(app.root->run_until(failed, 15000));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_TRUE(app.root->pending(app.refresh_timer));
        // The grid was drawn before the lock was met; the view still scrolls
        // over the whole day and shows the time.
        EXPECT_EQ(app.root->call_string({app.window.canvas_manual, "cget", "-scrollregion"}).substr(0, 4), "0 0 ");
        EXPECT_EQ(items(app, app.window.canvas_auto, "now_line").size(), 1u);
        // The next refresh draws again.
        tk::TimerId armed = app.refresh_timer;
        add_entry(make_local_time(2024, 3, 7, 9, 0), 30, "#1 Danach");
        refresh_now(app);
        EXPECT_TRUE(app.root->run_until([&] { return app.root->pending(app.refresh_timer) && app.refresh_timer != armed; }, 5000));
        EXPECT_EQ(app.root->call_string({"set", app.window.total_manual_time}), "(0.50h von 0.00h)");
    });
}

TEST_F(DayViewTest, ABadRowLeavesTheRestOfTodayAndItsRefresh) {
    add_entry(make_local_time(2024, 3, 7, 9, 0), 45, "#1 Gut");
    {
        Database db(app_config::DB_PATH());
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) "
                   "VALUES ('A', 'Fenster', '2024-03-07 08:00:00', NULL)");
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) "
                   "VALUES ('A', 'Fenster', '2024-03-07 08:05:00', '2024-03-07 08:10:00')");
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES ('2024-03-07 10:00:00', 'gleich', '#2 Kaputt', '2', '2', '')");
        db.commit();
    }
    run([&](DayweaveApp& app) {
        refresh_now(app);
        EXPECT_TRUE(app.root->run_until([&] { return app.root->pending(app.refresh_timer); }, 5000));
        EXPECT_EQ(app.root->call_string({"set", app.window.total_manual_time}), "(0.75h von 0.08h) · 0.08h offen");
        EXPECT_EQ(items(app, app.window.canvas_manual, "manual_event_1").size(), 3u);
        EXPECT_EQ(app.root->call_string({app.window.canvas_auto, "cget", "-scrollregion"}).substr(0, 4), "0 0 ");
        EXPECT_EQ(items(app, app.window.canvas_auto, "now_line").size(), 1u);
        for (const auto& line : capture.lines()) EXPECT_EQ(line.rfind("Fehler in einem Timer", 0), std::string::npos) << line;
        EXPECT_GE(capture.count("2 Zeilen ohne lesbare Start- oder Endzeit übersprungen: activity_events id 1; "
                                "manual_events id 2"), 2u);  // the first drawing and the refresh
    });
}

TEST_F(DayViewTest, TheHeadingShowsBookedOfRecordedAndWhatIsStillOpen) {
    // 07:30 recorded from 08:00, then half an hour away; 06:15 of it booked.
    add_records(make_local_time(2024, 3, 6, 8, 0), 90, "editor");
    add_records(make_local_time(2024, 3, 6, 15, 30), 6, AWAY_APP_NAME);
    add_entry(make_local_time(2024, 3, 6, 8, 0), 375, "#1 Vormittag");
    add_entry(make_local_time(2024, 3, 6, 18, 0), 30, "#2 Ohne Aufzeichnung");  // booked, nothing recorded
    add_entry(make_local_time(2024, 3, 5, 9, 0), 450, "#3 Vorgestern");  // all of the day booked
    add_records(make_local_time(2024, 3, 5, 9, 0), 90, "editor");
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        ui.call({".nav.prev", "invoke"});
        EXPECT_EQ(ui.call_string({"set", app.window.total_manual_time}), "(6.75h von 7.50h) · 1.25h offen");
        EXPECT_EQ(ui.call_string({".main.manual_head.total", "cget", "-textvariable"}), app.window.total_manual_time);
        // The longer heading does not take width from the automatic column in a narrow window.
        ui.call({"wm", "geometry", ".", "640x700"});
        ui.call({"update"});
        EXPECT_EQ(ui.call_int({"winfo", "width", app.window.canvas_auto}),
                  ui.call_int({"winfo", "width", app.window.canvas_manual}));
        ui.call({".nav.prev", "invoke"});
        EXPECT_EQ(ui.call_string({"set", app.window.total_manual_time}), "(7.50h von 7.50h)");
    });
}

TEST_F(DayViewTest, WocheShowsTheWeekWhoseArrowsMoveByAWeekAndHeuteGoesBackToToday) {
    // Thursday 7 March 2024 is today, in week 10.
    add_records(make_local_time(2024, 3, 4, 9, 0), 24, "editor");  // Monday 2h, 1h of it booked
    add_entry(make_local_time(2024, 3, 4, 9, 0), 60, "#1 Montag");
    add_records(make_local_time(2024, 3, 4, 12, 0), 6, AWAY_APP_NAME);
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        const std::string week = app.window.week_canvas;
        auto title = [&] { return texts(app, week, "all").at(0); };
        auto packed = [&] { return ui.call_string({"pack", "slaves", "."}); };
        ui.call({".nav.week", "invoke"});
        EXPECT_TRUE(app.week_shown);
        EXPECT_EQ(packed(), ".nav .week");
        EXPECT_TRUE(ui.call_int({app.window.week_button, "instate", "selected"}));
        EXPECT_EQ(title(), "Woche 10 · 04.03. – 10.03.2024");
        EXPECT_EQ(texts(app, week, "all").at(1), "Erfasst 2.00h · Gebucht 1.00h · Offen 1.00h");
        EXPECT_EQ(texts(app, week, week_day_tag(0)),
                  (std::vector<std::string>{"Mo 04.03.", "2.00h erfasst", "1.00h gebucht", "1.00h offen"}));
        EXPECT_TRUE(ui.call_int({"winfo", "ismapped", app.window.export_button}));
        // While the week holds today it follows the clock like the day view.
        EXPECT_TRUE(ui.pending(app.refresh_timer));
        const std::string first = items(app, week).front();
        app.minute_refresh();
        EXPECT_NE(items(app, week).front(), first);

        ui.call({".nav.next", "invoke"});  // this week: nothing later to show
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});
        ui.call({".nav.prev", "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 2 / 29});
        EXPECT_EQ(ui.call_string({".nav.date.e", "get"}), "29.02.2024");
        EXPECT_EQ(title(), "Woche 9 · 26.02. – 03.03.2024");
        ui.call({".nav.prev", "invoke"});
        ui.call({".nav.next", "invoke"});
        EXPECT_EQ(title(), "Woche 9 · 26.02. – 03.03.2024");

        // From a Saturday a week back, ">" stops at today.
        ui.call({".nav.week", "invoke"});
        EXPECT_FALSE(app.week_shown);
        EXPECT_EQ(packed(), ".nav .main");
        EXPECT_FALSE(ui.call_int({app.window.week_button, "instate", "selected"}));
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 2 / 29});
        ui.call({".nav.next", "invoke"});
        ui.call({".nav.next", "invoke"});
        ui.call({".nav.week", "invoke"});
        ui.call({".nav.next", "invoke"});
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});
        EXPECT_EQ(title(), "Woche 10 · 04.03. – 10.03.2024");

        // "Heute" leaves the week for today's day, drawn and with its time line.
        ui.call({".nav.prev", "invoke"});
        ui.call({".nav.today", "invoke"});
        EXPECT_FALSE(app.week_shown);
        EXPECT_EQ(packed(), ".nav .main");
        EXPECT_EQ(app.displayed_date, year_month_day{year{2024} / 3 / 7});
        EXPECT_EQ(ui.call_string({".nav.date.e", "get"}), "07.03.2024");
        EXPECT_EQ(items(app, app.window.canvas_auto, "now_line").size(), 1u);
    });
}

}  // namespace
}  // namespace dayweave
