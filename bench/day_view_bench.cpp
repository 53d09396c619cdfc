// The day view: a dense day redrawn by our layer next to the same items
// drawn by a plain Tcl script, memory over many redraws, and the day queries
// on ten years of records.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/theme.hpp"
#include "dense_day.hpp"
#include "image/image.hpp"
#include "medians.hpp"
#include "store/day_queries.hpp"
#include "store/icon_files.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"
#include "timeline/auto_column.hpp"
#include "timeline/day_view.hpp"
#include "timeline/manual_column.hpp"

namespace dayweave {
namespace {

using bench::median;

namespace fs = std::filesystem;
using namespace std::chrono;

const year_month_day DAY{year{2024} / 3 / 7};

struct DenseDay {
    std::string dir = testing::make_temp_dir("dayweave-bench-day");
    std::string db = dir + "/day.db";
    std::string icons = dir + "/icons";
    tk::Interp ui;
    DayCanvases canvases{".a", ".m", "::total"};
    std::map<std::string, std::string> icon_cache;
    ShownLook shown;

    DenseDay() {
        settings_manager::setup_database(db);
        fs::create_directories(icons);
        bench::seed_dense_day(db, LocalTime{local_days{DAY}.time_since_epoch()}, 60);
        RgbaImage icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 180)};
        for (int i = 0; i < 12; ++i) write_png(icons + "/app" + std::to_string(i) + ".png", icon);
        ui.call({"wm", "geometry", ".", "1000x700"});
        ui.call({"canvas", ".a", "-highlightthickness", 0});
        ui.call({"canvas", ".m", "-highlightthickness", 0});
        ui.call({"pack", ".a", "-side", "left", "-fill", "both", "-expand", 1});
        ui.call({"pack", ".m", "-side", "left", "-fill", "both", "-expand", 1});
        ui.call({"update"});
    }
    ~DenseDay() { fs::remove_all(dir); }

    void redraw() {
        DayReader rows(db, DAY);
        draw_day(ui, canvases, rows, make_local_time(2024, 3, 7, 12, 0),
                 [this](const std::string& app) { return icon_image(ui, icon_cache, icons, app); }, shown);
    }
};

// A Tcl procedure that recreates exactly what a redraw leaves: the items on
// the canvases now, their scroll regions and the day total; it asks, as a
// redraw must, for the canvases' widths and the line spacing first.
const char* const SERIALISE = R"tcl(
proc ::bench_serialise {canvases total font} {
    set body ""
    foreach c $canvases { append body [list winfo width $c] \n }
    append body [list font metrics $font -linespace] \n
    foreach c $canvases {
        append body [list $c delete all] \n
        foreach id [$c find all] {
            set opts {}
            foreach spec [$c itemconfigure $id] {
                if {[lindex $spec 3] ne [lindex $spec 4]} { lappend opts [lindex $spec 0] [lindex $spec 4] }
            }
            append body [list $c create [$c type $id] {*}[$c coords $id] {*}$opts] \n
        }
    }
    append body [list set $total [set $total]] \n
    foreach c $canvases { append body [list $c configure -scrollregion [$c cget -scrollregion]] \n }
    return $body
}
)tcl";

// Our redraw holds the colours and fonts of what is shown while it clears
// the canvases, so Tk does not hand them back to the X server only to ask
// for them again. The script's "delete all" would hand them back: an
// unmapped canvas with one item per colour and font of the drawing holds
// them for the script in the same way.
const char* const HOLD_LOOK = R"tcl(
proc ::bench_hold_look {canvases holder} {
    canvas $holder
    set colours {}
    set fonts {}
    foreach c $canvases {
        foreach id [$c find all] {
            foreach spec [$c itemconfigure $id] {
                set value [lindex $spec 4]
                if {$value eq ""} continue
                switch -- [lindex $spec 0] {
                    -fill - -outline - -activefill - -activeoutline { dict set colours $value 1 }
                    -font { dict set fonts $value 1 }
                }
            }
        }
    }
    foreach colour [dict keys $colours] { $holder create rectangle 0 0 1 1 -fill $colour -outline $colour }
    foreach font [dict keys $fonts] { $holder create text 0 0 -text x -font $font }
}
)tcl";

// Apart, so an instruction profile can tell the two drawings apart.
__attribute__((noinline)) void ours_redraw(DenseDay& day) { day.redraw(); }
__attribute__((noinline)) void plain_redraw(DenseDay& day) { day.ui.call({"::bench_redraw"}); }
// What our redraw reads before it draws: one connection, both day queries.
__attribute__((noinline)) void read_day(DenseDay& day) {
    DayReader rows(day.db, DAY);
    rows.open();
    benchmark::DoNotOptimize(rows.activity());
    benchmark::DoNotOptimize(rows.manual());
    rows.close();
}
// Tk paints a canvas when the loop is next idle: the same for both drawings.
__attribute__((noinline)) void paint(DenseDay& day) { day.ui.call({"update", "idletasks"}); }

double ms_between(steady_clock::time_point a, steady_clock::time_point b) {
    return duration<double, std::milli>(b - a).count();
}

// Our redraw of the dense day against a plain Tcl script that makes the
// same items on the same canvases with the same colours and fonts held, each
// followed by the painting of both canvases. Both read the day from the
// database first as our redraw does (database_ms is that share of the plain
// turn); the script has the items written into it. Both in turns, so drift
// of the machine hits both alike; the ratios are medians of each turn's own
// ratio, which drift moves less than the ratio of two medians: items_ratio
// for the reading and the items, painted_ratio with the painting as well
// (target for both: at most 1.1).
void BM_RedrawDenseDayAgainstPlainTcl(benchmark::State& state) {
    DenseDay day;
    day.redraw();
    // The benchmark's own script, made from the items just drawn.
    Tcl_Eval(day.ui.raw(), SERIALISE);
    Tcl_Eval(day.ui.raw(), HOLD_LOOK);
    const tk::Obj canvases = tk::Obj::list({tk::Obj::text(".a"), tk::Obj::text(".m")});
    std::string body = day.ui.call_string({"::bench_serialise", canvases, day.canvases.total_variable, FONT_BOLD});
    day.ui.call({"::bench_hold_look", canvases, ".plain_look"});
    day.ui.call({"proc", "::bench_redraw", "", body});
    day.ui.call({"::bench_redraw"});
    paint(day);
    std::vector<double> ours, plain, ours_painted, plain_painted, database;
    for (auto _ : state) {
        const auto t0 = steady_clock::now();
        ours_redraw(day);
        const auto t1 = steady_clock::now();
        paint(day);
        const auto t2 = steady_clock::now();
        read_day(day);
        const auto t3 = steady_clock::now();
        plain_redraw(day);
        const auto t4 = steady_clock::now();
        paint(day);
        const auto t5 = steady_clock::now();
        ours.push_back(ms_between(t0, t1));
        ours_painted.push_back(ms_between(t0, t2));
        database.push_back(ms_between(t2, t3));
        plain.push_back(ms_between(t2, t4));
        plain_painted.push_back(ms_between(t2, t5));
    }
    state.counters["ours_ms"] = median(ours);
    state.counters["plain_tcl_ms"] = median(plain);
    state.counters["ours_painted_ms"] = median(ours_painted);
    state.counters["plain_painted_ms"] = median(plain_painted);
    state.counters["database_ms"] = median(database);
    state.counters["items_ratio"] = bench::median_of_ratios(ours, plain);
    state.counters["painted_ratio"] = bench::median_of_ratios(ours_painted, plain_painted);
}
BENCHMARK(BM_RedrawDenseDayAgainstPlainTcl)->Iterations(300)->Unit(benchmark::kMillisecond);

// One comment of state.range(0) characters, without blanks when
// state.range(1) is 0 and in words otherwise, fitted into an entry of
// twenty minutes: the text is cut to what the box can hold before it is
// laid out, so the time should hardly grow with the length. layouts counts
// the text items one fitting makes (at most two).
void BM_WrapLongComment(benchmark::State& state) {
    tk::Interp ui;
    ui.call({"canvas", ".c", "-width", 500, "-height", 400});
    ui.call({"pack", ".c"});
    ui.call({"update"});
    std::string text;
    for (long i = 0; static_cast<long>(text.size()) < state.range(0); ++i)
        text += state.range(1) != 0 && i % 8 == 7 ? ' ' : static_cast<char>('a' + i % 26);
    const std::vector<tk::Obj> options{tk::Obj::text("-anchor"), tk::Obj::text("nw"), tk::Obj::text("-font"),
                                       tk::Obj::text(FONT_BOLD)};
    long long layouts = 0;
    for (auto _ : state) {
        ui.call({".c", "delete", "all"});
        // Item ids only grow: the ids between two marks are the fitting's layouts.
        const long long before = ui.call_int({".c", "create", "line", 0, 0, 1, 1});
        benchmark::DoNotOptimize(draw_wrapped_and_truncated_text(ui, ".c", 80, 25, text, 400, 95, options));
        layouts = ui.call_int({".c", "create", "line", 0, 0, 1, 1}) - before - 1;
    }
    state.counters["layouts"] = static_cast<double>(layouts);
}
BENCHMARK(BM_WrapLongComment)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({20000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void BM_MemoryOver2000Redraws(benchmark::State& state) {
    DenseDay day;
    long growth = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) day.redraw();  // caches and allocator settle
        long before = rss_kib();
        for (int i = 0; i < 2000; ++i) day.redraw();
        growth = rss_kib() - before;
    }
    state.counters["rss_growth_KiB"] = static_cast<double>(growth);
}
BENCHMARK(BM_MemoryOver2000Redraws)->Iterations(1)->Unit(benchmark::kSecond);

// Ten years of five-minute records, written in one transaction.
struct TenYears {
    std::string dir = testing::make_temp_dir("dayweave-bench-years");
    std::string db = dir + "/years.db";
    TenYears() {
        settings_manager::setup_database(db);
        sqlite3* raw = nullptr;
        sqlite3_open(db.c_str(), &raw);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO activity_events (app_name, window_title, start_time, end_time, exe_path) "
                           "VALUES (?, ?, ?, ?, ?)",
                           -1, &stmt, nullptr);
        LocalTime t{local_days{year{2015} / 1 / 1}.time_since_epoch()};
        for (int i = 0; i < 10 * 365 * 288; ++i, t += minutes{5}) {
            std::string start = format_timestamp(t), end = format_timestamp(t + minutes{5});
            std::string app = "app" + std::to_string(i % 12);
            sqlite3_bind_text(stmt, 1, app.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, "Ein Fenster", -1, SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, start.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 4, end.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 5, "/usr/bin/x", -1, SQLITE_STATIC);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    ~TenYears() { fs::remove_all(dir); }
};

void BM_DayQueriesOnTenYears(benchmark::State& state) {
    static TenYears years;
    sys_days day{year{2020} / 6 / 15};
    for (auto _ : state) {
        DayReader rows(years.db, year_month_day{day});  // a redraw opens its own connection
        rows.open();
        auto events = rows.activity();
        auto manual = rows.manual();
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(manual);
        day += days{1};
    }
}
BENCHMARK(BM_DayQueriesOnTenYears)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace dayweave
