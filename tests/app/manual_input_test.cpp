// The manual column's pointer input in the real window: pointer events on
// canvas_manual, the search dialog answered through its widgets, a task
// service on 127.0.0.1, and the message boxes recorded.
#include "app/manual_input.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <tuple>

#include "common/fs_path.hpp"
#include "app/dayweave_app.hpp"
#include "assign/entry_creation.hpp"
#include "assign/entry_deletion.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "dialogs/search_dialog.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/app_loop.hpp"
#include "support/fake_service.hpp"
#include "support/posted_menu.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;
using testing::CannedResponse;
using testing::RecordedRequest;
using testing::Steps;
using Shown = RecordingMessageBox::Shown;

const std::string HOSTILE = "[exec touch /tmp/x] {unbalanced $env(HOME) \\";
constexpr int X = 200;  // where the pointer crosses the manual column

class ManualInputTest : public ::testing::Test {
protected:
    testing::PrivateDisplay display;
    testing::TempHome home;
    // The channel in a runtime folder of the test's own, under a name of its own.
    testing::ScopedEnv runtime_dir{"XDG_RUNTIME_DIR", home.path()};
    testing::DiagCapture capture;
    std::shared_ptr<testing::FakeClock> clock =
        std::make_shared<testing::FakeClock>(make_local_time(2024, 3, 7, 10, 3, 20.5));
    std::shared_ptr<RecordingMessageBox> boxes = std::make_shared<RecordingMessageBox>();
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    testing::FakeService service;
    // What the service answers a booking and a deletion.
    CannedResponse booking_answer{201, R"({"time_entry": {"id": 555}})"};
    CannedResponse deletion_answer{204, ""};
    std::vector<std::string> cursors_while_booking;  // the main window's, whenever a client is built
    bool client_fails = false;

    void SetUp() override {
        app_config::load();
        settings_manager::setup_database();
        service.respond([this](const RecordedRequest& r) {
            if (r.method == "GET")
                return CannedResponse{200, Json{{"tasks", Json::array({{{"id", 7}, {"title", HOSTILE}},
                                                                       {{"id", 8}, {"title", "Zweite"}}})}}
                                               .dump()};
            if (r.method == "POST") return booking_answer;
            return deletion_answer;
        });
        write_config(service.base_url());
    }

    void write_config(const std::string& base_url) {
        testing::write_file(app_config::CONFIG_PATH(), testing::booking_service_config(base_url));
    }

    // Runs `body` inside the event loop once the first drawing is done, with
    // the view at 08:00; the program ends afterwards whatever happens.
    void run(const std::function<void(DayweaveApp&)>& body) {
        AppServices s;
        s.platform = platform;
        s.clock = clock;
        s.channel_name = utf8_path(fs_path(home.path()).filename());
        s.run_sampler = false;
        s.message_box = boxes;
        // Built while the booking waits: the cursor shows what the user sees then.
        s.make_client = [this, from_file = client_from_config()] {
            if (app_) cursors_while_booking.push_back(app_->root->call_string({".", "cget", "-cursor"}));
            if (client_fails) throw std::runtime_error("kein Client");
            return from_file();
        };
        s.on_running = testing::failing_on_throw([&](DayweaveApp& app) {
            app.root->run_until([&] { return !items(app, "all").empty(); }, 5000);
            // After the first scroll to now, so that it can't move the view later.
            app.root->run_until([] { return false; }, FIRST_SCROLL_DELAY_MS);
            scroll_to(app, minute_to_y(8 * 60));
            body(app);
            app.exit_app();
        });
        DayweaveApp app(s);
        app_ = &app;
        EXPECT_EQ(app.start(), 0);
        app_ = nullptr;
    }

    static void scroll_to(DayweaveApp& app, double canvas_y) {
        for (const std::string& c : {app.window.canvas_auto, app.window.canvas_manual})
            app.root->call({c, "yview", "moveto", canvas_y / SCROLL_EXTENT});
        app.root->call({"update", "idletasks"});
    }
    static double view_top(DayweaveApp& app) {
        return app.root->call({app.window.canvas_manual, "yview"}).elements().at(0).to_double() * SCROLL_EXTENT;
    }
    // Window y inside the manual canvas of canvas position y.
    static int window_y(DayweaveApp& app, double canvas_y) { return static_cast<int>(canvas_y - view_top(app)); }

    static std::vector<std::string> items(DayweaveApp& app, const std::string& tag) {
        std::vector<std::string> out;
        for (const tk::Obj& o : app.root->call({app.window.canvas_manual, "find", "withtag", tag}).elements())
            out.push_back(o.str());
        return out;
    }
    static std::string item_text(DayweaveApp& app, const std::string& item) {
        return app.root->call_string({app.window.canvas_manual, "itemcget", item, "-text"});
    }

    // Pointer events on the manual canvas, with window coordinates.
    static void generate(DayweaveApp& app, const char* event, int x, int y, int state = 0) {
        const std::string& c = app.window.canvas_manual;
        const long long root_x = app.root->call_int({"winfo", "rootx", c}) + x;
        const long long root_y = app.root->call_int({"winfo", "rooty", c}) + y;
        app.root->call({"event", "generate", c, event, "-x", x, "-y", y, "-rootx", root_x, "-rooty", root_y,
                        "-state", state});
    }
    static void press(DayweaveApp& app, int y) { generate(app, "<ButtonPress-1>", X, y); }
    static void move(DayweaveApp& app, int y) { generate(app, "<Motion>", X, y, 256); }
    // Runs the whole release: dialog, booking and boxes included.
    static void release(DayweaveApp& app, int y) { generate(app, "<ButtonRelease-1>", X, y, 256); }
    static void drag(DayweaveApp& app, double from_canvas_y, double to_canvas_y) {
        press(app, window_y(app, from_canvas_y));
        move(app, window_y(app, (from_canvas_y + to_canvas_y) / 2));
        move(app, window_y(app, to_canvas_y));
        release(app, window_y(app, to_canvas_y));
    }

    // The open search dialog and its widgets, found by their classes.
    struct Dialog {
        std::string window, entry, listbox, comment, combobox, heading;
    };
    static std::optional<Dialog> open_dialog(DayweaveApp& app) {
        for (const std::string& top : testing::open_toplevels(*app.root)) {
            // The dialogs carry the main window's class; boxes are of class Dialog.
            if (app.root->call_string({"winfo", "class", top}) != app.root->call_string({"winfo", "class", "."})) continue;
            const std::string title = app.root->call_string({"wm", "title", top});
            if (title != ASSIGN_DIALOG_TITLE && title != EDIT_DIALOG_TITLE) continue;
            Dialog d;
            d.window = top;
            std::function<void(const std::string&)> walk = [&](const std::string& w) {
                for (const tk::Obj& child : app.root->call({"winfo", "children", w}).elements()) {
                    const std::string path = child.str();
                    const std::string cls = app.root->call_string({"winfo", "class", path});
                    if (cls == "TEntry") d.entry = path;
                    if (cls == "Listbox") d.listbox = path;
                    if (cls == "Text") d.comment = path;
                    if (cls == "TCombobox") d.combobox = path;
                    walk(path);
                }
            };
            walk(top);
            d.heading = top + ".body.frame.heading";
            return d;
        }
        return std::nullopt;
    }
    static bool dialog_ready(DayweaveApp& app) {
        auto d = open_dialog(app);
        return d && testing::has_focus(*app.root, d->window, d->entry);
    }

    // Steps that answer the dialog: search, take the first line (a task with
    // the hostile title), choose "Besprechung", write `comment`, Return.
    void answer_dialog(Steps& steps, DayweaveApp& app, const std::string& comment, std::string* heading = nullptr) {
        tk::Interp& ui = *app.root;
        steps.when([&app] { return dialog_ready(app); },
                   [&app, &ui, heading] {
                       auto d = open_dialog(app);
                       if (heading) *heading = ui.call_string({d->heading, "cget", "-text"});
                       testing::type_text(ui, d->entry, "fix");
                   })
            .when([&app, &ui] {
                auto d = open_dialog(app);
                return d && testing::listbox_lines(ui, d->listbox).size() == 2;
            },
                  [&app, &ui, comment] {
                      auto d = open_dialog(app);
                      auto [x, y] = testing::line_centre(ui, d->listbox, 0);
                      testing::click(ui, d->listbox, x, y);
                      ui.call({d->combobox, "current", 1});
                      ui.call({"event", "generate", d->combobox, "<<ComboboxSelected>>"});
                      ui.call({d->comment, "insert", "end", comment});
                      ui.call({"focus", d->comment});
                  })
            .when([&app, &ui] {
                auto d = open_dialog(app);
                return d && testing::has_focus(ui, d->window, d->comment);
            },
                  [&app, &ui] { testing::press_key(ui, open_dialog(app)->comment, "Return"); });
    }
    // A step that closes the dialog with "Abbrechen" (Escape).
    static void cancel_dialog(Steps& steps, DayweaveApp& app, std::string* heading = nullptr) {
        steps.when([&app] { return dialog_ready(app); }, [&app, heading] {
            auto d = open_dialog(app);
            if (heading) *heading = app.root->call_string({d->heading, "cget", "-text"});
            testing::press_key(*app.root, d->entry, "Escape");
        });
    }

    // What a search dialog shows as it opens, before anyone touches it.
    struct Seen {
        std::vector<std::string> lines;
        std::string picked, comment, field;
        bool ok_enabled = false;
        bool operator==(const Seen&) const = default;
    };
    static Seen seen(DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        auto d = open_dialog(app);
        return {testing::listbox_lines(ui, d->listbox), ui.call_string({d->listbox, "curselection"}),
                ui.call_string({d->comment, "get", "1.0", "end-1c"}), ui.call_string({d->combobox, "get"}),
                ui.call_int({d->window + ".buttons.ok", "instate", "!disabled"}) != 0};
    }
    // The dialog as a refused booking of answer_dialog's choice brings it back.
    static Seen as_chosen(const std::string& comment) { return {{"#7 " + HOSTILE}, "0", comment, "Besprechung", true}; }

    std::vector<std::vector<std::string>> rows() {
        Database db(app_config::DB_PATH());
        std::vector<std::vector<std::string>> out;
        for (const auto& row : db.query("SELECT id, start_time, end_time, description, externalId, comment, "
                                        "time_entry_id FROM manual_events ORDER BY id")) {
            std::vector<std::string> r;
            for (const SqlValue& v : row) r.push_back(as_text(v));
            out.push_back(r);
        }
        return out;
    }
    void add_entry(LocalTime start, int minutes, const std::string& time_entry_id, const std::string& comment = "") {
        Database db(app_config::DB_PATH());
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES (?, ?, '[#1] Alt', '1', ?, ?)",
                   {format_timestamp(start), format_timestamp(start + minutes_t{minutes}), time_entry_id, comment});
        db.commit();
    }
    using minutes_t = std::chrono::minutes;

    DayweaveApp* app_ = nullptr;
};

TEST_F(ManualInputTest, ADragSelectsBlocksTheDialogBooksAndTheEntryIsDrawnWithItsTexts) {
    std::vector<double> rect_while_dragging;
    std::string heading, dash, outline;
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        const double from = minute_to_y(9 * 60) + 3;  // inside 09:00-09:05
        press(app, window_y(app, from));
        move(app, window_y(app, minute_to_y(9 * 60 + 12)));
        for (const tk::Obj& v : ui.call({app.window.canvas_manual, "coords", app.manual_input->drag_data.temp_rect}).elements())
            rect_while_dragging.push_back(v.to_double());
        dash = ui.call_string({app.window.canvas_manual, "itemcget", app.manual_input->drag_data.temp_rect, "-dash"});
        outline = ui.call_string({app.window.canvas_manual, "itemcget", app.manual_input->drag_data.temp_rect, "-outline"});
        Steps steps(ui);
        answer_dialog(steps, app, HOSTILE, &heading);
        steps.start();
        release(app, window_y(app, minute_to_y(9 * 60 + 12)));  // inside 09:10-09:15
        EXPECT_TRUE(steps.finished());
        EXPECT_FALSE(app.manual_input->drag_data.start_y);

        // Drawn: rectangle, description, hours and the comment, as the characters they are.
        std::vector<std::string> entry = items(app, "manual_event_1");
        ASSERT_EQ(entry.size(), 4u);
        EXPECT_EQ(item_text(app, entry[1]), "[#7] " + HOSTILE);
        EXPECT_EQ(item_text(app, entry[2]), "0.25h");
        EXPECT_EQ(item_text(app, entry[3]), HOSTILE);
        EXPECT_EQ(ui.call_string({"set", app.window.total_manual_time}), "(0.25h von 0.00h)");
        EXPECT_EQ(ui.call_string({".", "cget", "-cursor"}), "");
    });
    EXPECT_EQ(rect_while_dragging,
              (std::vector<double>{TIME_AXIS_WIDTH, double(minute_to_y(9 * 60)), rect_while_dragging.at(2),
                                   double(minute_to_y(9 * 60 + 15))}));
    EXPECT_EQ(dash, "4 4");
    EXPECT_EQ(outline, "white");
    EXPECT_EQ(heading, "0,25 h zuweisen");
    EXPECT_EQ(boxes->shown, std::vector<Shown>{});

    std::vector<RecordedRequest> posts = service.requests("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "/tasks/7/time_entries");
    Json body = Json::parse(posts[0].body);
    EXPECT_EQ(body["hours"], "0.25");  // the template makes it a text
    EXPECT_EQ(body["comment"], HOSTILE);
    EXPECT_EQ(body["activity"], "meeting");
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {"1", "2024-03-07 09:00:00", "2024-03-07 09:15:00", "[#7] " + HOSTILE, "7", HOSTILE, "555"}}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/x"));
}

TEST_F(ManualInputTest, UpwardsAndDownwardsOverTheSameBlocksGiveTheSameSpanAndAClickGivesNone) {
    struct Case {
        double from, to;
        std::string heading;  // "" : no dialog
    };
    const double b = minute_to_y(14 * 60);  // top of 14:00
    const std::vector<Case> cases = {
        {b + 2, b + 60, "0,25 h zuweisen"},  // down: 14:00-14:15
        {b + 60, b + 2, "0,25 h zuweisen"},  // up over the same blocks
        {b + 2, b + 7, "0,08 h zuweisen"},   // five pixels inside one block: that block
        {b + 24, b + 28, ""},                // four pixels across a block edge: a click
    };
    run([&](DayweaveApp& app) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
            std::string heading;
            Steps steps(*app.root, c.heading.empty() ? 1000 : 15000);
            cancel_dialog(steps, app, &heading);
            if (!c.heading.empty()) steps.start();
            drag(app, c.from, c.to);
            EXPECT_EQ(heading, c.heading);
            EXPECT_TRUE(items(app, "manual_event_1").empty());
        }
        // A drag that comes back to within 5 pixels of its start is a click, however far it went.
        press(app, window_y(app, b + 2));
        move(app, window_y(app, b + 200));
        release(app, window_y(app, b + 5));
        EXPECT_TRUE(testing::open_toplevels(*app.root).empty());
    });
    EXPECT_TRUE(service.requests("POST").empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(boxes->shown, std::vector<Shown>{});
}

TEST_F(ManualInputTest, AnOverlapIsRefusedInEnglishWhileTouchingEntriesAreAccepted) {
    add_entry(make_local_time(2024, 3, 7, 9, 0), 30, "11");  // 09:00-09:30
    run([&](DayweaveApp& app) {
        // 09:25-09:40 shares a block: refused, no dialog. (Dragged upwards
        // from below: a press on the entry would grip the entry itself.)
        drag(app, minute_to_y(9 * 60 + 35) + 1, minute_to_y(9 * 60 + 25) + 1);
        EXPECT_TRUE(testing::open_toplevels(*app.root).empty());
        // 09:30-09:40 only touches it: the dialog opens, "Abbrechen" books nothing.
        std::string heading;
        Steps steps(*app.root);
        cancel_dialog(steps, app, &heading);
        steps.start();
        const long long drawn = std::stoll(items(app, "all").front());
        // Pressed clear of the entry's bottom edge, which a press would grip.
        drag(app, minute_to_y(9 * 60 + 30) + 6, minute_to_y(9 * 60 + 35) + 1);
        EXPECT_EQ(heading, "0,17 h zuweisen");
        // Nothing redrawn after "Abbrechen".
        EXPECT_EQ(std::stoll(items(app, "all").front()), drawn);
    });
    EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"error", ".", "Error", "The new block overlaps with an existing entry."}}));
    EXPECT_TRUE(service.requests("POST").empty());
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ManualInputTest, ARefusedBookingShowsTheServicesErrorStoresNothingAndRedraws) {
    booking_answer = CannedResponse{500, R"({"message": "kaputt"})"};
    long long before = 0, after = 0;
    Seen again;
    run([&](DayweaveApp& app) {
        before = std::stoll(items(app, "all").front());
        Steps steps(*app.root);
        answer_dialog(steps, app, "gut");
        // The dialog comes back with the choice; "Abbrechen" leaves it at that.
        steps.when([&app] { return dialog_ready(app); }, [&app, &again] {
            again = seen(app);
            testing::press_key(*app.root, open_dialog(app)->entry, "Escape");
        });
        steps.start();
        drag(app, minute_to_y(11 * 60) + 1, minute_to_y(11 * 60) + 10);
        EXPECT_TRUE(steps.finished());
        after = std::stoll(items(app, "all").front());
        EXPECT_EQ(app.root->call_string({".", "cget", "-cursor"}), "");
    });
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].title, "API Fehler");
    EXPECT_EQ(boxes->shown[0].message, "Zeit konnte nicht erfasst werden:\n\n500 Server Error: Internal Server Error for url: " +
                                           service.base_url() + "/tasks/7/time_entries\n\nkaputt");
    EXPECT_EQ(again, as_chosen("gut"));
    EXPECT_GT(after, before);
    EXPECT_EQ(service.requests("POST").size(), 1u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ManualInputTest, TheDialogThatComesBackBooksTheSameSpanWithTheSameChoiceOnce) {
    std::atomic<int> posts{0};
    service.respond([&posts](const RecordedRequest& r) {
        if (r.method == "GET") return CannedResponse{200, R"({"tasks": [{"id": 7, "title": "Fix"}]})"};
        if (posts++ == 0) return CannedResponse{422, R"j({"errors": ["Kommentar ist zu lang (nicht mehr als 1024 Zeichen)"]})j"};
        return CannedResponse{201, R"({"time_entry": {"id": 556}})"};
    });
    Seen again;
    std::string heading;
    run([&](DayweaveApp& app) {
        Steps steps(*app.root);
        tk::Interp& ui = *app.root;
        steps.when([&app] { return dialog_ready(app); },
                   [&app, &ui] { testing::type_text(ui, open_dialog(app)->entry, "fix"); })
            // Return in the search field picks the only hit, and only picks it.
            .when([&app, &ui] {
                auto d = open_dialog(app);
                return d && testing::listbox_lines(ui, d->listbox) == std::vector<std::string>{"#7 Fix"};
            },
                  [&app, &ui] {
                      auto d = open_dialog(app);
                      EXPECT_FALSE(ui.call_int({d->window + ".buttons.ok", "instate", "!disabled"}));
                      testing::press_key(ui, d->entry, "Return");
                      EXPECT_TRUE(open_dialog(app));
                      EXPECT_EQ(ui.call_string({d->listbox, "curselection"}), "0");
                      ui.call({d->comment, "insert", "end", "zu lang"});
                      testing::press_key(ui, d->entry, "Return");
                  })
            .when([&app] { return dialog_ready(app); },
                  [&app, &ui, &again, &heading] {
                      again = seen(app);
                      heading = ui.call_string({open_dialog(app)->heading, "cget", "-text"});
                      ui.call({open_dialog(app)->comment, "insert", "end", " - kurz"});
                      testing::press_key(ui, open_dialog(app)->entry, "Return");
                  });
        steps.start();
        drag(app, minute_to_y(15 * 60) + 1, minute_to_y(15 * 60) + 30);  // 15:00-15:10
        EXPECT_TRUE(steps.finished());
        EXPECT_TRUE(testing::open_toplevels(ui).empty());
    });
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].message,
              "Zeit konnte nicht erfasst werden:\n\n422 Client Error: Unprocessable Entity for url: " +
                  service.base_url() + "/tasks/7/time_entries\n\nKommentar ist zu lang (nicht mehr als 1024 Zeichen)");
    EXPECT_EQ(again, (Seen{{"#7 Fix"}, "0", "zu lang", "Entwicklung", true}));
    EXPECT_EQ(heading, "0,17 h zuweisen");
    const std::vector<RecordedRequest> sent = service.requests("POST");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Json::parse(sent[1].body)["comment"], "zu lang - kurz");
    EXPECT_EQ(Json::parse(sent[1].body)["activity"], "development");
    // The refused attempt's row, written before it was sent, took the first id.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {"2", "2024-03-07 15:00:00", "2024-03-07 15:10:00", "[#7] Fix", "7", "zu lang - kurz", "556"}}));
}

// The dialog comes back only while the service can't hold the time entry:
// once it has answered the booking, a second OK could book it twice.
struct Retry {
    const char* what;
    CannedResponse answer;
    bool no_client;
    const char* refuse;  // a statement a trigger refuses from this case on: "INSERT", "UPDATE" or none
    const char* box_title;
    bool comes_back;
    std::size_t rows_kept;  // rows left afterwards: an unconfirmed booking stays visible
};

TEST_F(ManualInputTest, ADialogComesBackOnlyWhenTheServiceHoldsNoTimeEntry) {
    const std::vector<Retry> cases = {
        {"refused", {409, "Gesperrt"}, false, nullptr, "API Fehler", true, 0},
        {"no client", {201, R"({"time_entry": {"id": 555}})"}, true, nullptr, "Unerwarteter Fehler", true, 0},
        {"answered without the entry", {201, R"({"id": 555})"}, false, nullptr, "API Fehler", false, 0},
        // The row is written before anything is sent: refused, nothing is booked.
        {"the local row refused", {201, R"({"time_entry": {"id": 555}})"}, false, "INSERT", "Unerwarteter Fehler",
         true, 0},
        {"booked, its completion refused", {201, R"({"time_entry": {"id": 555}})"}, false, "UPDATE",
         "Lokaler Speicherfehler", false, 1},
    };
    int hour = 8;
    for (const Retry& c : cases) {
        SCOPED_TRACE(c.what);
        booking_answer = c.answer;
        client_fails = c.no_client;
        if (c.refuse) {
            Database db(app_config::DB_PATH());
            db.execute("DROP TRIGGER IF EXISTS refuse");
            db.execute(std::string("CREATE TRIGGER refuse BEFORE ") + c.refuse +
                       " ON manual_events BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
            db.commit();
        }
        const std::size_t posts = service.requests("POST").size();
        boxes->shown.clear();
        bool came_back = false;
        Seen again;
        run([&](DayweaveApp& app) {
            Steps steps(*app.root);
            answer_dialog(steps, app, "gut");
            steps.when([&app] { return dialog_ready(app); }, [&] {
                came_back = true;
                again = seen(app);
                testing::press_key(*app.root, open_dialog(app)->entry, "Escape");
            });
            steps.start();
            ++hour;
            drag(app, minute_to_y(hour * 60) + 1, minute_to_y(hour * 60) + 10);
        });
        EXPECT_EQ(came_back, c.comes_back);
        if (c.comes_back) {
            EXPECT_EQ(again, as_chosen("gut"));
        }
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].title, c.box_title);
        EXPECT_EQ(rows().size(), c.rows_kept);
        if (c.refuse && std::string(c.refuse) == "INSERT") {
            EXPECT_EQ(service.requests("POST").size(), posts);
        }
    }
}

TEST_F(ManualInputTest, TheBusyCursorShowsWhileTheServiceIsAskedAndAFailingClientGivesTheUnexpectedBox) {
    client_fails = true;
    std::vector<std::string> after;
    run([&](DayweaveApp& app) {
        for (int i = 0; i < 2; ++i) {
            if (i == 1) client_fails = false;
            Steps steps(*app.root);
            answer_dialog(steps, app, "gut");
            if (i == 0) cancel_dialog(steps, app);  // it comes back after the failure
            steps.start();
            drag(app, minute_to_y(12 * 60 + 30 * i) + 1, minute_to_y(12 * 60 + 30 * i) + 10);
            after.push_back(app.root->call_string({".", "cget", "-cursor"}));
        }
    });
    EXPECT_EQ(cursors_while_booking, (std::vector<std::string>{"watch", "watch"}));
    EXPECT_EQ(after, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"error", ".", "Unerwarteter Fehler",
                                                 "API-Kommunikation fehlgeschlagen: kein Client"}}));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ManualInputTest, ARedrawWhileTheButtonIsHeldRemovesTheSelectionAndTheReleaseStillBooksFromThePress) {
    run([&](DayweaveApp& app) {
        const double from = minute_to_y(10 * 60) + 2;
        press(app, window_y(app, from));
        move(app, window_y(app, from + 30));
        ASSERT_EQ(items(app, app.manual_input->drag_data.temp_rect).size(), 1u);
        app.draw_timeline(app.displayed_date);  // the minute refresh, say
        EXPECT_TRUE(items(app, app.manual_input->drag_data.temp_rect).empty());
        move(app, window_y(app, from + 55));
        EXPECT_TRUE(items(app, app.manual_input->drag_data.temp_rect).empty());
        Steps steps(*app.root);
        answer_dialog(steps, app, "");
        steps.start();
        release(app, window_y(app, from + 55));  // 10:00-10:15
    });
    EXPECT_EQ(rows().at(0).at(1), "2024-03-07 10:00:00");
    EXPECT_EQ(rows().at(0).at(2), "2024-03-07 10:15:00");
}

TEST_F(ManualInputTest, DraggingBelowTheColumnScrollsTheViewAndTheTimesComeFromTheCanvas) {
    std::string heading;
    int blocks = 0;
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        const int height = static_cast<int>(ui.call_int({"winfo", "height", app.window.canvas_manual}));
        const double top_before = view_top(app);
        const double from = top_before + height - 40;
        press(app, window_y(app, from));
        move(app, height + 30);  // below the column
        ui.run_until([&] { return view_top(app) >= top_before + 10 * BLOCK_HEIGHT; }, 5000);
        const double rect_bottom =
            ui.call({app.window.canvas_manual, "coords", app.manual_input->drag_data.temp_rect}).elements().at(3).to_double();
        Steps steps(ui);
        cancel_dialog(steps, app, &heading);
        steps.start();
        const double end = view_top(app) + height + 30;
        EXPECT_EQ(rect_bottom >= top_before + height + 10 * BLOCK_HEIGHT, true);
        // Whole 25-pixel blocks of five minutes from midnight, 10 pixels below the
        // canvas top: from the pressed block to the released one.
        blocks = static_cast<int>(end - 10) / 25 - static_cast<int>(from - 10) / 25 + 1;
        release(app, height + 30);
        // Stopped with the release.
        const double stopped = view_top(app);
        ui.run_until([] { return false; }, 4 * AUTOSCROLL_INTERVAL_MS);
        EXPECT_EQ(view_top(app), stopped);
        // Both columns still show the same times.
        EXPECT_EQ(ui.call_string({app.window.canvas_auto, "yview"}), ui.call_string({app.window.canvas_manual, "yview"}));
    });
    EXPECT_GE(blocks, 10);
    // Hundredths of an hour, rounded; five-minute steps never fall on a half.
    const int hundredths = (blocks * 5 * 100 + 30) / 60;
    const std::string cents = std::to_string(hundredths % 100);
    EXPECT_EQ(heading, std::to_string(hundredths / 100) + "," + (cents.size() == 1 ? "0" : "") + cents + " h zuweisen");
}

// Where a right-click lands, in window coordinates of the manual canvas.
struct Spot {
    std::string what;
    int x, y;
    bool opens_menu;
};

TEST_F(ManualInputTest, ARightClickOnAnyItemOfAnEntryOpensTheMenuAndNothingElseDoes) {
    add_entry(make_local_time(2024, 3, 7, 10, 0), 30, "77", "ein Kommentar");
    std::vector<std::string> checked;
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        const std::string& c = app.window.canvas_manual;
        scroll_to(app, minute_to_y(9 * 60 + 30));
        std::vector<std::string> entry = items(app, "manual_event_1");
        ASSERT_EQ(entry.size(), 4u);
        auto centre = [&](const std::string& item) {
            std::vector<tk::Obj> box = ui.call({c, "bbox", item}).elements();
            return std::pair<int, int>{int((box[0].to_int() + box[2].to_int()) / 2),
                                       window_y(app, double(box[1].to_int() + box[3].to_int()) / 2)};
        };
        const int width = static_cast<int>(ui.call_int({"winfo", "width", c}));
        const double now_y = ui.call({c, "coords", "now_line"}).elements().at(1).to_double();
        const std::string hour_label = ui.call({c, "find", "closest", 30, minute_to_y(9 * 60 + 45)}).elements().at(0).str();
        std::vector<Spot> spots = {
            {"rectangle", width / 2, window_y(app, minute_to_y(10 * 60 + 25)), true},
            {"description", centre(entry[1]).first, centre(entry[1]).second, true},
            {"hours", centre(entry[2]).first, centre(entry[2]).second, true},
            {"comment", centre(entry[3]).first, centre(entry[3]).second, true},
            {"now line over the entry", width / 2 + 40, window_y(app, now_y), false},
            {"hour line", width / 2, window_y(app, minute_to_y(11 * 60)), false},
            {"empty canvas", width / 2, window_y(app, minute_to_y(11 * 60 + 7)), false},
            {"time label", centre(hour_label).first, centre(hour_label).second, false},
        };
        for (const Spot& spot : spots) {
            SCOPED_TRACE(spot.what);
            generate(app, "<Motion>", spot.x, spot.y);
            const bool shown = testing::posts_menu(ui, CONTEXT_MENU, [&] { generate(app, "<ButtonPress-3>", spot.x, spot.y); });
            EXPECT_EQ(shown, spot.opens_menu);
            generate(app, "<ButtonRelease-3>", spot.x, spot.y, 1024);
            if (!ui.call_int({"winfo", "exists", CONTEXT_MENU})) continue;
            EXPECT_EQ(ui.call_int({CONTEXT_MENU, "index", "end"}), 1);
            EXPECT_EQ(ui.call_string({CONTEXT_MENU, "entrycget", 0, "-label"}), "Bearbeiten");
            EXPECT_EQ(ui.call_string({CONTEXT_MENU, "entrycget", 0, "-command"}),
                      app.manual_input->edit_command + " 1");
            EXPECT_EQ(ui.call_string({CONTEXT_MENU, "entrycget", 1, "-label"}), "Löschen");
            EXPECT_EQ(ui.call_string({CONTEXT_MENU, "entrycget", 1, "-command"}),
                      app.window.delete_manual_event + " 1");
            checked.push_back(ui.call_string({CONTEXT_MENU, "cget", "-background"}) + " " +
                              ui.call_string({CONTEXT_MENU, "cget", "-foreground"}) + " " +
                              ui.call_string({CONTEXT_MENU, "cget", "-activebackground"}) + " " +
                              ui.call_string({CONTEXT_MENU, "cget", "-activeforeground"}) + " " +
                              ui.call_string({CONTEXT_MENU, "cget", "-tearoff"}));
            ui.call({"destroy", CONTEXT_MENU});
        }
    });
    EXPECT_EQ(checked, std::vector<std::string>(4, "#2e2e2e #d0d0d0 #f18557 white 0"));
    EXPECT_EQ(boxes->shown, std::vector<Shown>{});
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ManualInputTest, LoeschenAsksThenDeletesOnTheServiceAndOnlyThenLocally) {
    const int unreachable = testing::closed_port_with_404();
    struct Case {
        std::string what;
        std::string time_entry_id;
        bool answer;
        CannedResponse deletion;
        bool service_gone;
        std::vector<std::string> deleted_paths;
        std::string box_title;  // "" : none after the question
        std::string box_text_begins;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"No", "70", false, {204, ""}, false, {}, "", "", true},
        {"accepted", "71", true, {204, ""}, false, {"/time_entries/71.json"}, "", "", false},
        {"500", "72", true, {500, "{}"}, false, {"/time_entries/72.json"}, "API Fehler",
         "Externer Eintrag konnte nicht gelöscht werden:\n\n500 ", true},
        {"404", "73", true, {404, "{}"}, false, {"/time_entries/73.json"}, "", "", false},
        {"unreachable on a port with 404", "74", true, {204, ""}, true, {}, "API Fehler",
         "Externer Eintrag konnte nicht gelöscht werden:\n\n", true},
        {"never booked", "", true, {500, "{}"}, false, {}, "", "", false},
        {"time-entry id 0", "0", true, {204, ""}, false, {"/time_entries/0.json"}, "", "", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        add_entry(make_local_time(2024, 3, 7, 8, 0) + minutes_t{30 * static_cast<int>(i)}, 20, cases[i].time_entry_id);
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.what);
            deletion_answer = c.deletion;
            write_config(c.service_gone ? "http://127.0.0.1:" + std::to_string(unreachable) : service.base_url());
            boxes->shown.clear();
            boxes->answers = {c.answer};
            const std::size_t requests_before = service.requests().size();
            const std::string tag = "manual_event_" + std::to_string(i + 1);
            const double y = minute_to_y(8 * 60 + 30 * static_cast<int>(i) + 15);
            scroll_to(app, y - 100);
            generate(app, "<Motion>", 300, window_y(app, y));
            ASSERT_TRUE(testing::posts_menu(ui, CONTEXT_MENU, [&] { generate(app, "<ButtonPress-3>", 300, window_y(app, y)); }));
            generate(app, "<ButtonRelease-3>", 300, window_y(app, y), 1024);
            ASSERT_EQ(ui.call_string({CONTEXT_MENU, "entrycget", "end", "-label"}), "Löschen");
            ui.call({CONTEXT_MENU, "invoke", "end"});
            ui.call({"destroy", CONTEXT_MENU});

            ASSERT_GE(boxes->shown.size(), 1u);
            EXPECT_EQ(boxes->shown[0], (Shown{"yesno", ".", "Löschen", "Diesen Zeiteintrag wirklich endgültig löschen?"}));
            if (c.box_title.empty()) {
                EXPECT_EQ(boxes->shown.size(), 1u);
            } else {
                ASSERT_EQ(boxes->shown.size(), 2u);
                EXPECT_EQ(boxes->shown[1].title, c.box_title);
                EXPECT_EQ(boxes->shown[1].message.rfind(c.box_text_begins, 0), 0u) << boxes->shown[1].message;
            }
            std::vector<std::string> paths;
            std::vector<RecordedRequest> all = service.requests();
            for (std::size_t r = requests_before; r < all.size(); ++r) {
                EXPECT_EQ(all[r].method, "DELETE");
                paths.push_back(all[r].path);
            }
            EXPECT_EQ(paths, c.deleted_paths);
            Database db(app_config::DB_PATH());
            EXPECT_EQ(db.query("SELECT 1 FROM manual_events WHERE id = ?", {static_cast<std::int64_t>(i + 1)}).size(),
                      c.kept ? 1u : 0u);
            EXPECT_EQ(items(app, tag).empty(), !c.kept);
        }
        // The menu of an entry that is gone meanwhile: not found.
        boxes->shown.clear();
        boxes->answers = {true};
        app.manual_input->delete_manual_event(2);
        EXPECT_EQ(boxes->shown.back(), (Shown{"error", ".", "Fehler", "Eintrag nicht in der DB gefunden."}));
    });
}


// The labels of the entry menu a right-click at canvas y opens, "-" marking a
// disabled one; the menu stays for the caller to invoke.
std::vector<std::string> menu_at(DayweaveApp& app, double canvas_y) {
    tk::Interp& ui = *app.root;
    const int y = static_cast<int>(canvas_y - ui.call({app.window.canvas_manual, "yview"}).elements().at(0).to_double() *
                                                   SCROLL_EXTENT);
    const std::string& c = app.window.canvas_manual;
    testing::posts_menu(ui, CONTEXT_MENU, [&] {
        for (const char* event : {"<Motion>", "<ButtonPress-3>", "<ButtonRelease-3>"}) {
            const long long rx = ui.call_int({"winfo", "rootx", c}) + 300, ry = ui.call_int({"winfo", "rooty", c}) + y;
            ui.call({"event", "generate", c, event, "-x", 300, "-y", y, "-rootx", rx, "-rooty", ry});
        }
    });
    std::vector<std::string> labels;
    if (!ui.call_int({"winfo", "exists", CONTEXT_MENU})) return labels;
    for (long long i = 0; i <= ui.call_int({CONTEXT_MENU, "index", "end"}); ++i)
        labels.push_back(std::string(ui.call_string({CONTEXT_MENU, "entrycget", i, "-state"}) == "disabled" ? "-" : "") +
                         ui.call_string({CONTEXT_MENU, "entrycget", i, "-label"}));
    return labels;
}

TEST_F(ManualInputTest, UnsettledEntriesOfferOnlyWhatCanBeDoneWithThem) {
    add_entry(make_local_time(2024, 3, 7, 9, 0), 30, "");    // 1: sent for booking, no answer stored
    add_entry(make_local_time(2024, 3, 7, 10, 0), 30, "12");  // 2: sent for deletion
    {
        Database db(app_config::DB_PATH());
        db.execute("UPDATE manual_events SET state = 'pending' WHERE id = 1");
        db.execute("UPDATE manual_events SET state = 'deleting' WHERE id = 2");
        db.commit();
    }
    std::vector<std::string> opened;
    platform->on_shell_open = [&](const std::string& path) { opened.push_back(path); };
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        EXPECT_EQ(menu_at(app, minute_to_y(9 * 60 + 15)), (std::vector<std::string>{"-Beim Dienst prüfen", "Lokal entfernen"}));
        EXPECT_EQ(menu_at(app, minute_to_y(10 * 60 + 15)), std::vector<std::string>{"Löschen"});
        // With a page named, the check opens it for the entry's task and day.
        Json config = Json::parse(testing::booking_service_config(service.base_url()));
        config["web_url"] = "https://dienst.example/issues/{issue_id}/zeit?tag={spent_on}";
        testing::write_file(app_config::CONFIG_PATH(), config.dump());
        EXPECT_EQ(menu_at(app, minute_to_y(9 * 60 + 15)), (std::vector<std::string>{"Beim Dienst prüfen", "Lokal entfernen"}));
        ui.call({CONTEXT_MENU, "invoke", 0});
        // Removing it here asks first; No keeps it, Yes removes it.
        boxes->answers = {false, true};
        menu_at(app, minute_to_y(9 * 60 + 15));
        ui.call({CONTEXT_MENU, "invoke", 1});
        EXPECT_FALSE(items(app, "manual_event_1").empty());
        menu_at(app, minute_to_y(9 * 60 + 15));
        ui.call({CONTEXT_MENU, "invoke", 1});
        EXPECT_TRUE(items(app, "manual_event_1").empty());
    });
    EXPECT_EQ(opened, std::vector<std::string>{"https://dienst.example/issues/1/zeit?tag=2024-03-07"});
    EXPECT_EQ(boxes->shown, (std::vector<Shown>(2, Shown{"yesno", ".", "Lokal entfernen", REMOVE_LOCAL_QUESTION_TEXT})));
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ManualInputTest, AnEntryDraggedByItsMiddleMovesUnlessItWouldOverlapAndItsEdgesShowTheCursor) {
    add_entry(make_local_time(2024, 3, 7, 9, 0), 30, "11");   // 1
    add_entry(make_local_time(2024, 3, 7, 10, 0), 30, "12");  // 2
    std::vector<std::string> cursors;
    run([&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        const std::string& c = app.window.canvas_manual;
        for (int offset : {3, 0, 12, -2, -24})  // near the top, on it, the middle, near the bottom, clear of it
            generate(app, "<Motion>", X, window_y(app, minute_to_y(9 * 60) + (offset < 0 ? 150 + offset : offset))),
                cursors.push_back(ui.call_string({c, "cget", "-cursor"}));
        // Generated events carry the server's last time unless told: presses
        // told apart by more than a double-click's time, which would edit.
        long long time = 1000000;
        auto pause = [&] { time += 2000; };
        auto drag_at = [&](double from, double to) {
            for (const auto& [event, y, state] : {std::tuple{"<ButtonPress-1>", from, 0}, std::tuple{"<Motion>", to, 256},
                                                  std::tuple{"<ButtonRelease-1>", to, 256}}) {
                const int wy = window_y(app, y);
                ui.call({"event", "generate", c, event, "-x", X, "-y", wy, "-rootx",
                         ui.call_int({"winfo", "rootx", c}) + X, "-rooty", ui.call_int({"winfo", "rooty", c}) + wy,
                         "-state", state, "-time", time++});
            }
        };
        // Down an hour: over entry 2, refused; the selection is not started.
        drag_at(minute_to_y(9 * 60 + 15), minute_to_y(10 * 60 + 15));
        EXPECT_FALSE(app.manual_input->drag_data.start_y);
        EXPECT_TRUE(service.requests().empty());
        pause();
        // Down half an hour: it then touches entry 2, which is allowed.
        drag_at(minute_to_y(9 * 60 + 15), minute_to_y(9 * 60 + 45));
        pause();
        // Less than half a block: nothing moves.
        drag_at(minute_to_y(10 * 60 + 10), minute_to_y(10 * 60 + 12));
    });
    EXPECT_EQ(cursors, (std::vector<std::string>{EDGE_CURSOR, EDGE_CURSOR, "", EDGE_CURSOR, ""}));
    EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"error", ".", "Error", "The new block overlaps with an existing entry."}}));
    // Without an update endpoint: booked anew, then the old booking deleted.
    std::vector<std::string> sent;
    for (const RecordedRequest& r : service.requests()) sent.push_back(r.method + " " + r.path);
    EXPECT_EQ(sent, (std::vector<std::string>{"POST /tasks/1/time_entries", "DELETE /time_entries/11.json"}));
    EXPECT_EQ(Json::parse(service.requests("POST").at(0).body)["hours"], "0.5");
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{
                          {"1", "2024-03-07 09:30:00", "2024-03-07 10:00:00", "[#1] Alt", "1", "", "555"},
                          {"2", "2024-03-07 10:00:00", "2024-03-07 10:30:00", "[#1] Alt", "1", "", "12"}}));
}

TEST_F(ManualInputTest, ACompletionTheDatabaseRefusedIsStoredAtTheNextMinuteRefresh) {
    {
        Database db(app_config::DB_PATH());
        db.execute("CREATE TRIGGER refuse BEFORE UPDATE ON manual_events BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
        db.commit();
    }
    std::vector<std::vector<std::string>> before, after_refresh;
    run([&](DayweaveApp& app) {
        Steps steps(*app.root);
        answer_dialog(steps, app, "x");
        steps.start();
        drag(app, minute_to_y(9 * 60) + 3, minute_to_y(9 * 60 + 12));
        before = rows();
        Database db(app_config::DB_PATH());
        db.execute("DROP TRIGGER refuse");
        db.commit();
        app.minute_refresh();
        after_refresh = rows();
    });
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].title, "Lokaler Speicherfehler");
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0][6], "");
    ASSERT_EQ(after_refresh.size(), 1u);
    EXPECT_EQ(after_refresh[0][6], "555");
    Database db(app_config::DB_PATH());
    EXPECT_EQ(as_text(db.query("SELECT state FROM manual_events").at(0).at(0)), "");
}

TEST_F(ManualInputTest, BearbeitenOpensTheDialogWithTheEntrysTaskCommentAndChoice) {
    add_entry(make_local_time(2024, 3, 7, 9, 0), 30, "11", "alt");
    {
        Database db(app_config::DB_PATH());
        db.execute("UPDATE manual_events SET custom_fields = ? WHERE id = 1", {std::string(R"({"activity":"meeting"})")});
        db.commit();
    }
    Seen shown;
    std::string title;
    run([&](DayweaveApp& app) {
        Steps steps(*app.root);
        steps.when([&app] { return dialog_ready(app); }, [&] {
            shown = seen(app);
            title = app.root->call_string({"wm", "title", open_dialog(app)->window});
            testing::press_key(*app.root, open_dialog(app)->entry, "Escape");
        });
        steps.start();
        app.manual_input->edit_manual_event(1);
        EXPECT_TRUE(steps.finished());
    });
    EXPECT_EQ(title, "Eintrag bearbeiten");
    EXPECT_EQ(shown, (Seen{{"#1 Alt"}, "0", "alt", "Besprechung", true}));
    // "Abbrechen" changes nothing.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(rows().at(0).at(6), "11");
}

}  // namespace
}  // namespace dayweave
