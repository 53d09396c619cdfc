#pragma once
// The figures of a week: per day what was recorded, what was booked and what
// of the recorded time no entry covers yet.
#include <array>
#include <chrono>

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

// Monday to Sunday of the week that starts on `monday`, on one read of `db`.
// Entries waiting for the service's answer to their booking count as booked:
// the span is taken. Throws DatabaseError.
std::array<DayFigures, 7> week_figures(Database& db, std::chrono::year_month_day monday);

}  // namespace dayweave
