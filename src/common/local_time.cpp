#include "common/local_time.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>

namespace dayweave {

using namespace std::chrono;

LocalTime make_local_time(int year, int month, int day, int hour, int minute, double seconds) {
    local_days date{std::chrono::year{year} / month / day};
    auto micros = static_cast<long long>(std::llround(seconds * 1e6));
    return LocalTime{date.time_since_epoch()} + hours{hour} + minutes{minute} + microseconds{micros};
}

std::string format_timestamp(LocalTime t) {
    auto day = floor<days>(t);
    year_month_day ymd{day};
    hh_mm_ss hms{floor<seconds>(t - day)};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                  int(hms.minutes().count()), int(hms.seconds().count()));
    return buf;
}

std::optional<LocalTime> parse_timestamp(std::string_view text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto number = [&](size_t pos, size_t len) -> int {
        int value = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    int y = number(0, 4), mo = number(5, 2), d = number(8, 2);
    int h = number(11, 2), mi = number(14, 2), s = number(17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
    year_month_day ymd{std::chrono::year{y} / mo / d};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    return make_local_time(y, mo, d, h, mi, s);
}

namespace {

// The C library's thread-safe conversion, which each system spells its own
// way; false when it can't convert `t`.
bool local_fields(std::time_t t, std::tm& tm) {
#ifdef _WIN32
    return ::localtime_s(&tm, &t) == 0;
#else
    return ::localtime_r(&t, &tm) != nullptr;
#endif
}

}  // namespace

LocalTime to_local_time(sys_time<microseconds> instant) {
    const auto whole = floor<seconds>(instant);
    const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm tm{};
    if (!local_fields(t, tm))
        throw std::runtime_error("Zeitpunkt " + std::to_string(t) + " lässt sich nicht in Ortszeit umrechnen");
    return make_local_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec) +
           (instant - whole);
}

LocalTime local_now() { return to_local_time(floor<microseconds>(system_clock::now())); }

LocalTime start_of_day(LocalTime t) { return LocalTime{floor<days>(t).time_since_epoch()}; }

LocalTime start_of_next_day(LocalTime t) { return start_of_day(t) + days{1}; }

double seconds_between(LocalTime a, LocalTime b) {
    return duration<double>(b - a).count();
}

seconds utc_offset_at(LocalTime t) {
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{floor<seconds>(t - day)};
    std::tm tm{};
    tm.tm_year = int(ymd.year()) - 1900;
    tm.tm_mon = int(unsigned(ymd.month())) - 1;
    tm.tm_mday = int(unsigned(ymd.day()));
    tm.tm_hour = int(hms.hours().count());
    tm.tm_min = int(hms.minutes().count());
    tm.tm_sec = int(hms.seconds().count());
    tm.tm_isdst = -1;  // the zone's rules decide, not today's state
    errno = 0;
    const std::time_t instant = std::mktime(&tm);
#ifdef _WIN32
    // The C runtime there gives -1 for every time it can't name (before 1970
    // among them) and need not set errno.
    const bool failed = instant == static_cast<std::time_t>(-1);
#else
    // -1 is also the second before 1970 began; only errno tells them apart.
    const bool failed = instant == static_cast<std::time_t>(-1) && errno != 0;
#endif
    if (failed)
        throw std::runtime_error("Ortszeit " + format_timestamp(t) + " lässt sich nicht in UTC umrechnen");
    // The wall-clock reading counted as if it were UTC, less the instant it names.
    return seconds{floor<seconds>(t).time_since_epoch().count() - static_cast<long long>(instant)};
}

}  // namespace dayweave
