// Booking in the running window: from OK in the search dialog to the day
// redrawn with the new entry, against a task service on 127.0.0.1 that
// answers at once, next to one redraw of the same day.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "app/dayweave_app.hpp"
#include "assign/entry_creation.hpp"
#include "dense_day.hpp"
#include "medians.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/fake_platform.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"
#include "timeline/manual_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using bench::median;
using namespace std::chrono;
using Steady = steady_clock;

double ms_since(Steady::time_point start) { return duration<double, std::milli>(Steady::now() - start).count(); }

void write_config(const std::string& base_url) {
    testing::write_file(app_config::CONFIG_PATH(), testing::booking_service_config(base_url));
}

// The first widget of Tk class `cls` below `w`, or "".
std::string find_class(tk::Interp& ui, const std::string& w, const std::string& cls) {
    for (const tk::Obj& child : ui.call({"winfo", "children", w}).elements()) {
        const std::string path = child.str();
        if (ui.call_string({"winfo", "class", path}) == cls) return path;
        if (std::string found = find_class(ui, path, cls); !found.empty()) return found;
    }
    return {};
}

std::string open_dialog(tk::Interp& ui) {
    for (const tk::Obj& child : ui.call({"winfo", "children", "."}).elements())
        // The dialogs carry the main window's class; boxes are of class Dialog.
        if (ui.call_string({"winfo", "class", child.str()}) == ui.call_string({"winfo", "class", "."}) &&
            ui.call_string({"wm", "title", child.str()}) == ASSIGN_DIALOG_TITLE)
            return child.str();
    return {};
}

void BM_BookingFromOkToRedrawnDay(benchmark::State& state) {
    testing::TempHome home;
    testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", home.path());
    testing::DiagCapture quiet;
    app_config::load();
    settings_manager::setup_database();
    const LocalTime midnight = make_local_time(2024, 3, 7, 0, 0);
    // The day of the day-view benchmark, with the afternoon free for booking.
    bench::seed_dense_day(app_config::DB_PATH(), midnight, 36);
    testing::FakeService service;
    service.respond([](const testing::RecordedRequest& r) {
        if (r.method == "GET") return testing::CannedResponse{200, R"({"tasks": [{"id": 7, "title": "Fix login"}]})"};
        return testing::CannedResponse{201, R"({"time_entry": {"id": 555}})"};
    });
    write_config(service.base_url());

    std::vector<double> booking_ms, redraw_ms, close_ms;
    std::string failure;
    AppServices s;
    s.platform = std::make_shared<FakePlatform>();
    s.clock = std::make_shared<testing::FakeClock>(make_local_time(2024, 3, 7, 16, 0));
    s.channel_name = "DayweaveBench";
    s.run_sampler = false;
    s.message_box = std::make_shared<RecordingMessageBox>();
    // The booking starts when it builds its client.
    Steady::time_point client_built{};
    s.make_client = [&, from_file = client_from_config()] { client_built = Steady::now(); return from_file(); };
    const auto measure = [&](DayweaveApp& app) {
        tk::Interp& ui = *app.root;
        const std::string& canvas = app.window.canvas_manual;
        ui.run_until([&] { return !ui.call({canvas, "find", "withtag", "now_line"}).elements().empty(); }, 5000);
        ui.run_until([] { return false; }, FIRST_SCROLL_DELAY_MS);
        const double top = minute_to_y(14 * 60);
        for (const std::string& c : {app.window.canvas_auto, canvas})
            ui.call({c, "yview", "moveto", (top - 50) / SCROLL_EXTENT});
        ui.call({"update"});
        const int y0 = static_cast<int>(top + 2 - ui.call({canvas, "yview"}).elements().at(0).to_double() * SCROLL_EXTENT);
        for (auto _ : state) {
            // Answers the dialog: a search, the line chosen, then OK.
            Steady::time_point ok_pressed{};
            std::function<void()> step;
            int phase = 0;
            tk::TimerId timer = 0;
            const Steady::time_point deadline = Steady::now() + seconds{10};
            step = [&] {
                const std::string dialog = open_dialog(ui);
                if (Steady::now() > deadline) {
                    if (!dialog.empty()) {
                        failure = ui.call_string({find_class(ui, dialog, "Listbox"), "get", 0, "end"}) + " / " +
                                  std::to_string(service.requests().size());
                        ui.call({"destroy", dialog});
                        phase = -1;
                    }
                    return;
                }
                const std::string entry = dialog.empty() ? "" : find_class(ui, dialog, "TEntry");
                // Keys reach the field once it has the keyboard.
                if (phase == 0 && !entry.empty() && ui.call_string({"focus"}) == entry) {
                    ui.call({entry, "insert", 0, "fix"});
                    ui.call({"event", "generate", entry, "<KeyRelease>", "-keysym", "x"});
                    phase = 1;
                } else if (phase == 1) {
                    const std::string listbox = find_class(ui, dialog, "Listbox");
                    if (ui.call_string({listbox, "get", 0}) == "#7 Fix login") {
                        // A pick is what enables OK, as a click on the line would.
                        ui.call({listbox, "selection", "set", 0});
                        ui.call({"event", "generate", listbox, "<<ListboxSelect>>"});
                        phase = 2;
                        // OK pressed and released as a click would; the
                        // release is what books.
                        const std::string ok = dialog + ".buttons.ok";
                        ui.call({"event", "generate", ok, "<ButtonPress-1>", "-x", 5, "-y", 5});
                        ok_pressed = Steady::now();
                        ui.call({"event", "generate", ok, "<ButtonRelease-1>", "-x", 5, "-y", 5, "-state", 256});
                        // Should OK not close the dialog, the deadline still ends it.
                        timer = ui.after(10000, step);
                        return;
                    }
                }
                timer = ui.after(5, step);
            };
            timer = ui.after(5, step);
            ui.call({"event", "generate", canvas, "<ButtonPress-1>", "-x", 200, "-y", y0});
            ui.call({"event", "generate", canvas, "<Motion>", "-x", 200, "-y", y0 + 60, "-state", 256});
            ui.call({"event", "generate", canvas, "<ButtonRelease-1>", "-x", 200, "-y", y0 + 60, "-state", 256});
            ui.cancel(timer);
            if (phase != 2) {
                failure = "the dialog was not answered, step " + std::to_string(phase) + ": " + failure;
                break;
            }
            booking_ms.push_back(ms_since(ok_pressed));
            close_ms.push_back(duration<double, std::milli>(client_built - ok_pressed).count());
            const std::string booked = [] {
                Database db(app_config::DB_PATH());
                auto rows = db.query("SELECT MAX(id) FROM manual_events WHERE start_time >= '2024-03-07 14:00:00'");
                const auto* id = rows.empty() ? nullptr : std::get_if<std::int64_t>(&rows.front().front());
                return id ? manual_event_tag(*id) : std::string("none");
            }();
            if (ui.call({canvas, "find", "withtag", booked}).elements().size() < 3) {
                failure = "the booked entry is not drawn";
                break;
            }
            const Steady::time_point start = Steady::now();
            app.draw_timeline(app.displayed_date);
            redraw_ms.push_back(ms_since(start));
            // The same day again for the next round.
            Database db(app_config::DB_PATH());
            db.execute("DELETE FROM manual_events WHERE start_time >= '2024-03-07 14:00:00'");
            db.commit();
        }
    };
    s.on_running = [&](DayweaveApp& app) {
        try {
            measure(app);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        app.exit_app();
    };
    DayweaveApp app(s);
    app.start();
    if (!failure.empty() || booking_ms.empty()) {
        state.SkipWithError(failure.empty() ? "nothing measured" : failure.c_str());
        return;
    }
    state.counters["ok_to_redrawn_ms"] = median(booking_ms);
    state.counters["redraw_ms"] = median(redraw_ms);
    // Of the first figure: from OK until the dialog has closed, the busy
    // cursor shows and the booking starts.
    state.counters["dialog_close_ms"] = median(close_ms);
    state.counters["ratio"] = median(booking_ms) / median(redraw_ms);
    // The same, round by round: each booking against the redraw right after it.
    state.counters["ratio_of_rounds"] = bench::median_of_ratios(booking_ms, redraw_ms);
}
BENCHMARK(BM_BookingFromOkToRedrawnDay)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
