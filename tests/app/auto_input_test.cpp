// The automatic column's pointer input in the real window: pointer events on
// canvas_auto, the search dialog answered through its widgets, a task service
// on 127.0.0.1, and the message boxes recorded.
#include "app/auto_input.hpp"

#include <gtest/gtest.h>

#include "common/fs_path.hpp"
#include "app/dayweave_app.hpp"
#include "app/manual_input.hpp"
#include "assign/entry_creation.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "dialogs/search_dialog.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/app_loop.hpp"
#include "support/fake_service.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;
using testing::CannedResponse;
using testing::RecordedRequest;
using testing::Steps;
using Shown = RecordingMessageBox::Shown;

constexpr int X = 200;  // where the pointer crosses the automatic column
const std::string TITLE = "#4711 Export der Zeiteinträge \u2013 Firefox";

LocalTime at(int hour, int minute) { return make_local_time(2024, 3, 7, hour, minute); }

struct SpanCase {
    const char* what;
    LocalTime start;
    int minutes;
    Span span;
};

TEST(BlockSpan, WholeBlocksOutwardWithinTheDay) {
    const SpanCase cases[] = {
        {"on the blocks", at(9, 0), 15, {at(9, 0), at(9, 15)}},
        {"off the blocks", at(9, 3), 10, {at(9, 0), at(9, 15)}},
        {"the day's last block", at(23, 55), 5, {at(23, 55), make_local_time(2024, 3, 8)}},
        {"past the day's end", at(23, 58), 10, {at(23, 55), make_local_time(2024, 3, 8)}},
    };
    for (const SpanCase& c : cases) {
        MergedBlock block{"firefox", "t", c.start, c.minutes, std::nullopt};
        EXPECT_EQ(block_span(block, year_month_day{2024y / 3 / 7}), c.span) << c.what;
    }
}

TEST(BlockAt, TheBlockDrawnAtAHeightAndNoneBetween) {
    const std::vector<MergedBlock> blocks = {{"a", "A", at(9, 0), 10, std::nullopt},
                                             {"b", "B", at(9, 15), 5, std::nullopt}};
    EXPECT_EQ(block_at(blocks, minute_to_y(9 * 60)), &blocks[0]);
    EXPECT_EQ(block_at(blocks, minute_to_y(9 * 60 + 10) - 1), &blocks[0]);
    EXPECT_EQ(block_at(blocks, minute_to_y(9 * 60 + 10)), nullptr);
    EXPECT_EQ(block_at(blocks, minute_to_y(9 * 60 + 17)), &blocks[1]);
    EXPECT_EQ(block_search_text({"System", "Inaktiv / Kein Fenster", at(9, 0), 5, std::nullopt}), "");
    EXPECT_EQ(block_search_text({"firefox", TITLE, at(9, 0), 5, std::nullopt}), "4711");
}

class AutoInputTest : public ::testing::Test {
protected:
    testing::PrivateDisplay display;
    testing::TempHome home;
    // The channel in a runtime folder of the test's own, under a name of its own.
    testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", home.path()};
    testing::DiagCapture capture;
    std::shared_ptr<RecordingMessageBox> boxes = std::make_shared<RecordingMessageBox>();
    testing::FakeService service;

    void SetUp() override {
        app_config::load();
        settings_manager::setup_database();
        service.respond([](const RecordedRequest& r) {
            if (r.method == "GET") return CannedResponse{200, R"({"tasks": [{"id": 4711, "title": "Export"}]})"};
            return CannedResponse{201, R"({"time_entry": {"id": 555}})"};
        });
        testing::write_file(app_config::CONFIG_PATH(), testing::booking_service_config(service.base_url()));
        // Three records of one window merge into 09:00-09:15; another follows.
        Database db(app_config::DB_PATH());
        for (int m : {0, 5, 10}) record(db, "firefox", TITLE, at(9, m));
        record(db, "code", "main.cpp \u2014 Visual Studio Code", at(9, 15));
        db.commit();
    }
    static void record(Database& db, const std::string& app, const std::string& title, LocalTime start) {
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, ?, ?, ?)",
                   {app, title, format_timestamp(start), format_timestamp(start + minutes{5})});
    }

    // Runs `body` inside the event loop once the first drawing is done, with
    // the view at 08:00.
    void run(const std::function<void(DayweaveApp&)>& body) {
        AppServices s;
        s.platform = std::make_shared<FakePlatform>();
        s.clock = std::make_shared<testing::FakeClock>(at(10, 3));
        s.channel_name = utf8_path(fs_path(home.path()).filename());
        s.run_sampler = false;
        s.message_box = boxes;
        s.on_running = testing::failing_on_throw([&](DayweaveApp& app) {
            app.root->run_until([&] { return app.root->call_string({app.window.canvas_auto, "find", "all"}) != ""; },
                                5000);
            app.root->run_until([] { return false; }, FIRST_SCROLL_DELAY_MS);
            for (const std::string& c : {app.window.canvas_auto, app.window.canvas_manual})
                app.root->call({c, "yview", "moveto", minute_to_y(8 * 60) / double(SCROLL_EXTENT)});
            app.root->call({"update", "idletasks"});
            body(app);
            app.exit_app();
        });
        DayweaveApp app(s);
        EXPECT_EQ(app.start(), 0);
    }

    static int window_y(DayweaveApp& app, double canvas_y) {
        const double top = app.root->call({app.window.canvas_auto, "yview"}).elements().at(0).to_double();
        return static_cast<int>(canvas_y - top * SCROLL_EXTENT);
    }
    static void generate(DayweaveApp& app, const char* event, double canvas_y, int state = 0) {
        const std::string& c = app.window.canvas_auto;
        const int y = window_y(app, canvas_y);
        app.root->call({"event", "generate", c, event, "-x", X, "-y", y, "-rootx",
                        app.root->call_int({"winfo", "rootx", c}) + X, "-rooty",
                        app.root->call_int({"winfo", "rooty", c}) + y, "-state", state});
    }
    // Two clicks at one spot, as the X server sends them: the second press
    // is Tk's double-click.
    static void double_click(DayweaveApp& app, double canvas_y) {
        for (int i = 0; i < 2; ++i) {
            generate(app, "<ButtonPress-1>", canvas_y);
            generate(app, "<ButtonRelease-1>", canvas_y, 256);
        }
    }

    struct Dialog {
        std::string window, entry, listbox, comment;
    };
    static std::optional<Dialog> open_dialog(DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        for (const std::string& top : testing::open_toplevels(ui)) {
            if (ui.call_string({"wm", "title", top}) != ASSIGN_DIALOG_TITLE) continue;
            const std::string frame = top + ".body.frame";
            return Dialog{top, frame + ".entry", frame + ".list.listbox", frame + ".comment"};
        }
        return std::nullopt;
    }
    static bool dialog_ready(DayweaveApp& app) {
        auto d = open_dialog(app);
        return d && testing::has_focus(*app.root, d->window, d->entry);
    }

    std::vector<std::vector<std::string>> rows() {
        Database db(app_config::DB_PATH());
        std::vector<std::vector<std::string>> out;
        for (const auto& row : db.query("SELECT start_time, end_time, externalId FROM manual_events ORDER BY id")) {
            out.push_back({});
            for (const SqlValue& v : row) out.back().push_back(as_text(v));
        }
        return out;
    }
};

TEST_F(AutoInputTest, ADoubleClickOnARecordedBlockBooksItsSpanOnTheTaskItsTitleNames) {
    std::string heading, search_text;
    bool selected = false;
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        Steps steps(ui);
        steps.when([&app] { return dialog_ready(app); },
                   [&] {
                       auto d = open_dialog(app);
                       heading = ui.call_string({d->window + ".body.frame.heading", "cget", "-text"});
                       search_text = ui.call_string({d->entry, "get"});
                       selected = ui.call_int({d->entry, "selection", "present"}) != 0;
                   })
            // Found without a key pressed: the only hit, picked by Return, booked by the next.
            .when([&app, &ui] {
                auto d = open_dialog(app);
                return d && testing::listbox_lines(ui, d->listbox) == std::vector<std::string>{"#4711 Export"};
            },
                  [&app, &ui] {
                      testing::press_key(ui, open_dialog(app)->entry, "Return");
                      testing::press_key(ui, open_dialog(app)->entry, "Return");
                  });
        steps.start();
        double_click(app, minute_to_y(9 * 60 + 7));  // inside the merged block
        EXPECT_TRUE(steps.finished());
        EXPECT_TRUE(testing::open_toplevels(ui).empty());
        // Drawn on the manual column.
        EXPECT_EQ(ui.call({app.window.canvas_manual, "find", "withtag", "manual_event_1"}).elements().size(), 3u);
    });
    EXPECT_EQ(heading, "0,25 h zuweisen");
    EXPECT_EQ(search_text, "4711");
    EXPECT_TRUE(selected);
    ASSERT_FALSE(service.requests("GET").empty());
    EXPECT_EQ(testing::query_parameter(service.requests("GET").front().query, "search"), "4711");
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"2024-03-07 09:00:00", "2024-03-07 09:15:00", "4711"}}));
    EXPECT_EQ(boxes->shown, std::vector<Shown>{});
}

TEST_F(AutoInputTest, ADoubleClickOverAnEntryIsRefusedAndOneBesideTheBlocksDoesNothing) {
    {
        Database db(app_config::DB_PATH());
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES ('2024-03-07 09:10:00', '2024-03-07 09:20:00', '[#1] Alt', '1', '9', '')");
        db.commit();
    }
    run([&](DayweaveApp& app) {
        double_click(app, minute_to_y(9 * 60 + 2));   // 09:00-09:15 shares 09:10-09:15 with the entry
        double_click(app, minute_to_y(11 * 60 + 2));  // nothing recorded then
        EXPECT_TRUE(testing::open_toplevels(*app.root).empty());
    });
    EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"error", ".", OVERLAP_TITLE, OVERLAP_TEXT}}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(AutoInputTest, ADragOnTheRecordedColumnSelectsBlocksAsOnTheManualOne) {
    std::vector<std::string> headings, searched;
    std::vector<double> rect;
    double scrolled = 0;
    bool same_view = false;
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        for (auto [from, to] : {std::pair{14 * 60 + 1, 14 * 60 + 12}, std::pair{14 * 60 + 12, 14 * 60 + 1}}) {
            Steps steps(ui);
            steps.when([&app] { return dialog_ready(app); }, [&] {
                auto d = open_dialog(app);
                headings.push_back(ui.call_string({d->window + ".body.frame.heading", "cget", "-text"}));
                searched.push_back(ui.call_string({d->entry, "get"}));
                testing::press_key(ui, d->entry, "Escape");
            });
            steps.start();
            generate(app, "<ButtonPress-1>", minute_to_y(from));
            generate(app, "<B1-Motion>", minute_to_y(to), 256);
            if (rect.empty()) {
                const std::string item = ui.call({app.window.canvas_auto, "find", "all"}).elements().back().str();
                for (const tk::Obj& v : ui.call({app.window.canvas_auto, "coords", item}).elements())
                    rect.push_back(v.to_double());
            }
            generate(app, "<ButtonRelease-1>", minute_to_y(to), 256);
            EXPECT_TRUE(steps.finished());
        }
        // Press and release a few pixels apart: a click.
        generate(app, "<ButtonPress-1>", minute_to_y(16 * 60));
        generate(app, "<ButtonRelease-1>", minute_to_y(16 * 60) + 4, 256);
        EXPECT_TRUE(testing::open_toplevels(ui).empty());

        // Held below the column, the view follows, both columns alike; the
        // release stops it.
        const std::string& c = app.window.canvas_auto;
        const double top = ui.call({c, "yview"}).elements().at(0).to_double() * SCROLL_EXTENT;
        const int height = static_cast<int>(ui.call_int({"winfo", "height", c}));
        const double below = top + height + 30;
        generate(app, "<ButtonPress-1>", top + height - 40);
        generate(app, "<B1-Motion>", below, 256);
        ui.run_until([&] { return ui.call({c, "yview"}).elements().at(0).to_double() * SCROLL_EXTENT >= top + 5 * BLOCK_HEIGHT; },
                     5000);
        scrolled = ui.call({c, "yview"}).elements().at(0).to_double() * SCROLL_EXTENT - top;
        same_view = ui.call_string({c, "yview"}) == ui.call_string({app.window.canvas_manual, "yview"});
        Steps steps(ui);
        steps.when([&app] { return dialog_ready(app); },
                   [&] { testing::press_key(ui, open_dialog(app)->entry, "Escape"); });
        steps.start();
        app.root->call({"event", "generate", c, "<ButtonRelease-1>", "-x", X, "-y", height + 30, "-state", 256});
        EXPECT_TRUE(steps.finished());
        const std::string stopped = ui.call_string({c, "yview"});
        ui.run_until([] { return false; }, 4 * AUTOSCROLL_INTERVAL_MS);
        EXPECT_EQ(ui.call_string({c, "yview"}), stopped);
    });
    EXPECT_GE(scrolled, 5 * BLOCK_HEIGHT);
    EXPECT_TRUE(same_view);
    EXPECT_EQ(headings, (std::vector<std::string>{"0,25 h zuweisen", "0,25 h zuweisen"}));
    EXPECT_EQ(searched, (std::vector<std::string>{"", ""}));
    ASSERT_EQ(rect.size(), 4u);
    EXPECT_EQ(rect[1], minute_to_y(14 * 60));
    EXPECT_EQ(rect[3], minute_to_y(14 * 60 + 15));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(boxes->shown, std::vector<Shown>{});
}

}  // namespace
}  // namespace dayweave
