#pragma once
// A week at a glance: per day the recorded, the booked and the not yet booked
// hours as bars with their figures, and the week's totals above them.
#include <array>
#include <optional>
#include <string>

#include "store/week_queries.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// Every item of a day's row carries WEEK_DAY_TAG and WEEK_DAY_TAG_PREFIX with
// the day's index (0 Monday ... 6 Sunday), so a click finds the day.
inline constexpr const char* WEEK_DAY_TAG = "week_day";
inline constexpr const char* WEEK_DAY_TAG_PREFIX = "week_day_";
std::string week_day_tag(int index);

// Where the days' rows lie: row i from WEEK_ROWS_TOP + i * WEEK_ROW_HEIGHT
// down, each with its bars from WEEK_BAR_LEFT to the right.
inline constexpr int WEEK_ROWS_TOP = 80;  // below the title and the totals
inline constexpr int WEEK_ROW_HEIGHT = 70;
inline constexpr int WEEK_BAR_LEFT = 140;
inline constexpr const char* COLOR_RECORDED_BAR = "#4e79a7";
inline constexpr const char* COLOR_UNBOOKED_BAR = "#777777";

// "Woche 51 · 14.12. – 20.12.2026"
std::string week_title(const std::array<DayFigures, 7>& week);
// "Erfasst 37.50h · Gebucht 30.00h · Offen 7.50h"
std::string week_totals_text(const std::array<DayFigures, 7>& week);

// Clears the canvas and draws the week; its scroll region is the drawing.
// Gives false, drawing nothing, while the canvas is not laid out yet. GUI
// thread; Tcl errors are thrown.
bool draw_week(tk::Interp& interp, const std::string& canvas, const std::array<DayFigures, 7>& week);

// The index of the day whose row holds the window position (x, y) of the
// canvas (a click's %x %y), or nothing outside the rows. GUI thread.
std::optional<int> week_day_at(tk::Interp& interp, const std::string& canvas, double x, double y);

}  // namespace dayweave
