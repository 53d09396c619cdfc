// The week view against the day view on ten years of records: one week's
// figures and drawing next to one day's redraw, in the same run.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "common/theme.hpp"
#include "medians.hpp"
#include "store/database.hpp"
#include "store/day_queries.hpp"
#include "store/settings_manager.hpp"
#include "store/week_queries.hpp"
#include "support/test_support.hpp"
#include "timeline/day_view.hpp"
#include "timeline/week_view.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Ten years of five-minute records of twelve applications, day and night,
// and on every day eight entries of 40 minutes from 08:00, one an hour:
// one transaction, one prepared statement per table.
struct TenYearsBooked {
    std::string dir = testing::make_temp_dir("dayweave-bench-week");
    std::string db = dir + "/years.db";
    TenYearsBooked() {
        settings_manager::setup_database(db);
        sqlite3* raw = nullptr;
        sqlite3_open(db.c_str(), &raw);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* record = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO activity_events (app_name, window_title, start_time, end_time, exe_path) "
                           "VALUES (?, ?, ?, ?, ?)",
                           -1, &record, nullptr);
        sqlite3_stmt* entry = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, "
                           "comment) VALUES (?, ?, '#1 Aufgabe', '1', '1', 'Kommentar')",
                           -1, &entry, nullptr);
        const LocalTime first{local_days{year{2015} / 1 / 1}.time_since_epoch()};
        auto bind_span = [](sqlite3_stmt* stmt, int column, LocalTime start, LocalTime end) {
            const std::string s = format_timestamp(start), e = format_timestamp(end);
            sqlite3_bind_text(stmt, column, s.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, column + 1, e.c_str(), -1, SQLITE_TRANSIENT);
        };
        LocalTime t = first;
        for (int i = 0; i < 10 * 365 * 288; ++i, t += minutes{5}) {
            const std::string app = "app" + std::to_string(i % 12);
            sqlite3_bind_text(record, 1, app.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(record, 2, "Ein Fenster", -1, SQLITE_STATIC);
            bind_span(record, 3, t, t + minutes{5});
            sqlite3_bind_text(record, 5, "/usr/bin/x", -1, SQLITE_STATIC);
            sqlite3_step(record);
            sqlite3_reset(record);
        }
        for (int day = 0; day < 10 * 365; ++day)
            for (int hour = 8; hour < 16; ++hour) {
                const LocalTime start = first + days{day} + hours{hour};
                bind_span(entry, 1, start, start + minutes{40});
                sqlite3_step(entry);
                sqlite3_reset(entry);
            }
        sqlite3_finalize(record);
        sqlite3_finalize(entry);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    ~TenYearsBooked() { fs::remove_all(dir); }
};

double ms_between(steady_clock::time_point a, steady_clock::time_point b) {
    return duration<double, std::milli>(b - a).count();
}

// In turns, on days and weeks moving through the years: one day's redraw
// on the two timelines, then the week of that day read and drawn on a
// window-wide canvas, each up to the painting ("update idletasks"). Each
// reads the file on a connection of its own, as the program does. ratio is
// the median of each turn's week / day (target: at most 1.5).
void BM_WeekViewAgainstDayRedrawOnTenYears(benchmark::State& state) {
    static TenYearsBooked years;
    tk::Interp ui;
    ui.call({"wm", "geometry", ".", "1000x700"});
    ui.call({"canvas", ".a", "-highlightthickness", 0});
    ui.call({"canvas", ".m", "-highlightthickness", 0});
    ui.call({"pack", ".a", "-side", "left", "-fill", "both", "-expand", 1});
    ui.call({"pack", ".m", "-side", "left", "-fill", "both", "-expand", 1});
    ui.call({"toplevel", ".week"});
    ui.call({"wm", "geometry", ".week", "1000x700"});
    ui.call({"canvas", ".week.c", "-highlightthickness", 0});
    ui.call({"pack", ".week.c", "-fill", "both", "-expand", 1});
    ui.call({"update"});
    const DayCanvases canvases{".a", ".m", "::total"};
    const IconLookup no_icons = [](const std::string&) { return std::string(); };
    ShownLook shown;
    sys_days day{year{2020} / 6 / 15};
    std::vector<double> day_ms, week_ms;
    for (auto _ : state) {
        const year_month_day d{day};
        const auto t0 = steady_clock::now();
        DayReader rows(years.db, d);
        draw_day(ui, canvases, rows, make_local_time(2020, 1, 1, 12, 0), no_icons, shown);
        ui.call({"update", "idletasks"});
        const auto t1 = steady_clock::now();
        {
            std::unique_ptr<Database> db = open_if_present(years.db);
            draw_week(ui, ".week.c", week_figures(*db, monday_of(d)));
        }
        ui.call({"update", "idletasks"});
        const auto t2 = steady_clock::now();
        day_ms.push_back(ms_between(t0, t1));
        week_ms.push_back(ms_between(t1, t2));
        day += days{1};
    }
    state.counters["day_ms"] = bench::median(day_ms);
    state.counters["week_ms"] = bench::median(week_ms);
    state.counters["ratio"] = bench::median_of_ratios(week_ms, day_ms);
}
BENCHMARK(BM_WeekViewAgainstDayRedrawOnTenYears)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
