#pragma once
// The figures of a week: per day what was recorded, what was booked and what
// of the recorded time no entry covers yet.
#include <array>
#include <chrono>
#include <span>
#include <vector>

#include "store/rows.hpp"

namespace dayweave {

class Database;

struct DayFigures {
    std::chrono::year_month_day date;
    int recorded_minutes = 0;  // blocks of applications, away time apart
    int away_minutes = 0;      // blocks recorded as AWAY_APP_NAME
    int booked_minutes = 0;    // entries starting on the day
    int unbooked_minutes = 0;  // recorded (not away) time that no entry covers
};

// Monday of the ISO week that holds `day`.
std::chrono::year_month_day monday_of(std::chrono::year_month_day day);

// An ISO week by its number and the year it belongs to, which the week's
// Thursday decides: 1 January 2027 lies in week 53 of 2026.
struct IsoWeek {
    int year = 0;
    unsigned number = 0;
};
IsoWeek iso_week_of(std::chrono::year_month_day day);

// The spans the figures are counted from: a recorded block, away or not, or
// a booked entry.
struct RecordedSpan {
    LocalTime start, end;
    bool away = false;
};
struct BookedSpan {
    LocalTime start, end;
};

// Counts the spans onto consecutive days, days[0] being the day that starts
// at `first_midnight`: each span on the day it starts, spans starting outside
// the days and spans ending before they start left out. The unbooked time of
// a record is the part no entry covers, entries of a neighbouring day
// included. Entries must not overlap one another.
void count_figures(std::span<DayFigures> days, LocalTime first_midnight, const std::vector<RecordedSpan>& records,
                   std::vector<BookedSpan> entries);

// The figures of one day from the rows a drawing of it reads anyway.
DayFigures day_figures(std::chrono::year_month_day day, const std::vector<ActivityEvent>& activity,
                       const std::vector<ManualEvent>& entries);

// Monday to Sunday of the week that starts on `monday`, on one read of `db`.
// Entries waiting for the service's answer to their booking count as booked:
// the span is taken. Throws DatabaseError.
std::array<DayFigures, 7> week_figures(Database& db, std::chrono::year_month_day monday);

}  // namespace dayweave
