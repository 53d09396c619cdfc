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

int minutes_of(LocalTime a, LocalTime b) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(b - a).count());
}

// Minutes of [start, end) that the entries (sorted by start, not
// overlapping) cover.
int covered_minutes(const std::vector<BookedSpan>& entries, LocalTime start, LocalTime end) {
    auto first = std::lower_bound(entries.begin(), entries.end(), start,
                                  [](const BookedSpan& e, LocalTime t) { return e.end <= t; });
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

IsoWeek iso_week_of(year_month_day day) {
    const sys_days thursday = sys_days(monday_of(day)) + days(3);
    const std::chrono::year year = year_month_day(thursday).year();
    const sys_days year_start{year / std::chrono::January / 1};
    return {int(year), static_cast<unsigned>((thursday - year_start).count() / 7 + 1)};
}

void count_figures(std::span<DayFigures> out, LocalTime first_midnight, const std::vector<RecordedSpan>& records,
                   std::vector<BookedSpan> entries) {
    const LocalTime after = first_midnight + days(static_cast<int>(out.size()));
    auto day_of = [&](LocalTime t) -> DayFigures* {
        if (t < first_midnight || t >= after) return nullptr;
        return &out[static_cast<std::size_t>(std::chrono::floor<days>(t - first_midnight).count())];
    };
    std::erase_if(entries, [](const BookedSpan& e) { return e.end < e.start; });
    std::sort(entries.begin(), entries.end(), [](const BookedSpan& a, const BookedSpan& b) { return a.start < b.start; });
    for (const BookedSpan& e : entries)
        if (DayFigures* day = day_of(e.start)) day->booked_minutes += minutes_of(e.start, e.end);
    for (const RecordedSpan& r : records) {
        DayFigures* day = r.end < r.start ? nullptr : day_of(r.start);
        if (!day) continue;
        const int minutes = minutes_of(r.start, r.end);
        if (r.away) {
            day->away_minutes += minutes;
            continue;
        }
        day->recorded_minutes += minutes;
        day->unbooked_minutes += minutes - covered_minutes(entries, r.start, r.end);
    }
}

DayFigures day_figures(year_month_day day, const std::vector<ActivityEvent>& activity,
                       const std::vector<ManualEvent>& entries) {
    std::vector<RecordedSpan> records;
    records.reserve(activity.size());
    for (const ActivityEvent& a : activity) records.push_back({a.start_time, a.end_time, a.app_name == AWAY_APP_NAME});
    std::vector<BookedSpan> booked;
    booked.reserve(entries.size());
    for (const ManualEvent& e : entries) booked.push_back({e.start_time, e.end_time});
    DayFigures figures[1];
    figures[0].date = day;
    count_figures(figures, LocalTime{std::chrono::local_days(day)}, records, std::move(booked));
    return figures[0];
}

std::array<DayFigures, 7> week_figures(Database& db, year_month_day monday) {
    const sys_days first{monday};
    std::array<DayFigures, 7> week;
    for (int i = 0; i < 7; ++i) week[i].date = year_month_day{first + days(i)};
    const LocalTime from{std::chrono::local_days(monday)};
    const LocalTime to = from + days(7);
    const std::vector<SqlValue> range = {format_timestamp(from), format_timestamp(to)};

    ReadSnapshot snapshot(db);
    std::vector<BookedSpan> entries;
    db.for_each_row("SELECT start_time, end_time FROM manual_events WHERE start_time >= ? AND start_time < ? "
                    "ORDER BY start_time",
                    range, [&](const SqlRowView& r) {
                        std::optional<LocalTime> start = parse_timestamp(r.text(0));
                        std::optional<LocalTime> end = parse_timestamp(r.text(1));
                        if (start && end) entries.push_back({*start, *end});
                    });
    std::vector<RecordedSpan> records;
    db.for_each_row("SELECT start_time, end_time, app_name FROM activity_events WHERE start_time >= ? AND "
                    "start_time < ?",
                    range, [&](const SqlRowView& r) {
                        std::optional<LocalTime> start = parse_timestamp(r.text(0));
                        std::optional<LocalTime> end = parse_timestamp(r.text(1));
                        if (start && end) records.push_back({*start, *end, r.text(2) == AWAY_APP_NAME});
                    });
    count_figures(week, from, records, std::move(entries));
    return week;
}

}  // namespace dayweave
