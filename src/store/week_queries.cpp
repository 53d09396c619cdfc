#include "store/week_queries.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/local_time.hpp"
#include "store/database.hpp"
#include "store/rows.hpp"

namespace dayweave {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

struct Interval {
    LocalTime start, end;
};

int minutes_of(LocalTime a, LocalTime b) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(b - a).count());
}

// Minutes of [start, end) that the entries (sorted by start, not
// overlapping) cover.
int covered_minutes(const std::vector<Interval>& entries, LocalTime start, LocalTime end) {
    auto first = std::lower_bound(entries.begin(), entries.end(), start,
                                  [](const Interval& e, LocalTime t) { return e.end <= t; });
    int covered = 0;
    for (auto e = first; e != entries.end() && e->start < end; ++e)
        covered += minutes_of(std::max(e->start, start), std::min(e->end, end));
    return covered;
}

}  // namespace

year_month_day monday_of(year_month_day day) {
    const sys_days d{day};
    const std::chrono::weekday w{d};
    return year_month_day{d - days((w.iso_encoding() - 1))};
}

std::array<DayFigures, 7> week_figures(Database& db, year_month_day monday) {
    const sys_days first{monday};
    std::array<DayFigures, 7> week;
    for (int i = 0; i < 7; ++i) week[i].date = year_month_day{first + days(i)};
    const LocalTime from{std::chrono::local_days(monday)};
    const LocalTime to = from + days(7);
    const std::vector<SqlValue> range = {format_timestamp(from), format_timestamp(to)};
    auto day_index = [&](LocalTime t) {
        return static_cast<int>(std::chrono::floor<days>(t - from).count());
    };

    ReadSnapshot snapshot(db);
    std::vector<Interval> entries;
    db.for_each_row("SELECT start_time, end_time FROM manual_events WHERE start_time >= ? AND start_time < ? "
                    "ORDER BY start_time",
                    range, [&](const SqlRowView& r) {
                        std::optional<LocalTime> start = parse_timestamp(r.text(0));
                        std::optional<LocalTime> end = parse_timestamp(r.text(1));
                        if (!start || !end || *end < *start) return;
                        entries.push_back({*start, *end});
                        week[day_index(*start)].booked_minutes += minutes_of(*start, *end);
                    });
    db.for_each_row("SELECT start_time, end_time, app_name FROM activity_events WHERE start_time >= ? AND "
                    "start_time < ?",
                    range, [&](const SqlRowView& r) {
                        std::optional<LocalTime> start = parse_timestamp(r.text(0));
                        std::optional<LocalTime> end = parse_timestamp(r.text(1));
                        if (!start || !end || *end < *start) return;
                        DayFigures& day = week[day_index(*start)];
                        const int minutes = minutes_of(*start, *end);
                        if (r.text(2) == AWAY_APP_NAME) {
                            day.away_minutes += minutes;
                            return;
                        }
                        day.recorded_minutes += minutes;
                        day.unbooked_minutes += minutes - covered_minutes(entries, *start, *end);
                    });
    return week;
}

}  // namespace dayweave
