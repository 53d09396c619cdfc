#pragma once
// Local wall-clock date-times without a time zone, and the one text form in
// which they are stored: "YYYY-MM-DD HH:MM:SS".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace dayweave {

// Microsecond resolution is enough for the sampler's sleep arithmetic.
using LocalTime = std::chrono::local_time<std::chrono::microseconds>;

LocalTime make_local_time(int year, int month, int day, int hour = 0, int minute = 0,
                          double seconds = 0.0);

// Text form, seconds truncated (stored values are always on whole minutes).
std::string format_timestamp(LocalTime t);

// Parses the stored text form; nothing for anything else.
std::optional<LocalTime> parse_timestamp(std::string_view text);

// The local wall-clock reading of an instant, by the zone's rules for that
// instant. Reads TZ. Throws std::runtime_error for an instant the C library
// can't convert.
LocalTime to_local_time(std::chrono::sys_time<std::chrono::microseconds> instant);

// The current local wall-clock time as the C library reports it.
LocalTime local_now();

// Midnight of the day holding t, and of the next day: the bounds that select a day.
LocalTime start_of_day(LocalTime t);
LocalTime start_of_next_day(LocalTime t);

// Seconds (with fractions) from a to b; negative when b is earlier.
double seconds_between(LocalTime a, LocalTime b);

// How far the local zone is ahead of UTC at the wall-clock time t, by the
// zone's rules for that date, so summer time counts where t lies in it
// whatever the date today. A time the clock skips when summer time begins
// gets the offset of the instant the C library takes for it. Reads TZ.
std::chrono::seconds utc_offset_at(LocalTime t);

}  // namespace dayweave
