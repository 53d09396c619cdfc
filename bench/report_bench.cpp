// dayweave-report over a year of bookings against the sqlite3 shell running
// the same query with -csv, both as whole processes started the same way and
// read to the end of their output: what a user waits for either way. Our
// side also formats hours and defuses cells, which the shell does not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "medians.hpp"
#include "store/manual_events.hpp"
#include "store/settings_manager.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

// 2026, every working day eight bookings of an hour with a comment: 2,088 rows.
std::string year_database(const std::string& dir) {
    const std::string db_path = dir + "/dayweave_5min.db";
    settings_manager::setup_database(db_path);
    Database db(db_path);
    const std::chrono::sys_days first = std::chrono::year{2026} / 1 / 1, last = std::chrono::year{2026} / 12 / 31;
    for (std::chrono::sys_days day = first; day <= last; day += std::chrono::days(1)) {
        const std::chrono::weekday weekday{day};
        if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday) continue;
        const std::chrono::year_month_day date{day};
        for (int hour = 8; hour < 16; ++hour) {
            const LocalTime start = make_local_time(int(date.year()), int(unsigned(date.month())),
                                                    int(unsigned(date.day())), hour, 0);
            db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, comment, "
                       "time_entry_id) VALUES (?, ?, ?, ?, ?, ?)",
                       {format_timestamp(start), format_timestamp(start + std::chrono::hours(1)),
                        "[#" + std::to_string(4700 + hour) + "] Aufgabe", std::to_string(4700 + hour),
                        "Kommentar, mit \"Anführungszeichen\"", std::to_string(hour)});
        }
    }
    db.commit();
    return db_path;
}

double run_seconds(const std::vector<std::string>& argv) {
    const auto start = std::chrono::steady_clock::now();
    testing::ChildProcess child(argv);
    benchmark::DoNotOptimize(child.read_all(30000));
    child.wait(30000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReportOfAYearAgainstSqliteCsv(benchmark::State& state) {
    const std::string dir = testing::make_temp_dir("dayweave-report-bench");
    const std::string db_path = year_database(dir);
    const std::vector<std::string> ours = {DAYWEAVE_REPORT_PATH, "--from", "2026-01-01", "--to", "2026-12-31",
                                           "--db", db_path};
    const std::vector<std::string> shell = {
        "sqlite3", "-readonly", "-csv", "-header", db_path,
        "SELECT start_time, end_time, externalId, description, comment, time_entry_id FROM manual_events "
        "WHERE start_time >= '2026-01-01 00:00:00' AND start_time < '2027-01-01 00:00:00' "
        "AND (state IS NULL OR state = 'deleting') ORDER BY start_time"};
    std::vector<double> a, b;
    for (auto _ : state) {
        a.push_back(run_seconds(ours));
        b.push_back(run_seconds(shell));
    }
    state.counters["report_ms"] = bench::median(a) * 1000;
    state.counters["sqlite3_ms"] = bench::median(b) * 1000;
    state.counters["ratio"] = bench::median_of_ratios(a, b);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReportOfAYearAgainstSqliteCsv)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
