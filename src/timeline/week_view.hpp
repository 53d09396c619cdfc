#pragma once
// A week at a glance: per day the recorded, the booked and the not yet booked
// hours as bars with their figures, and the week's totals above them.
#include <array>
#include <string>

#include "store/week_queries.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// Every item of a day's row carries WEEK_DAY_TAG and WEEK_DAY_TAG_PREFIX with
// the day's index (0 Monday ... 6 Sunday), so a click finds the day.
inline constexpr const char* WEEK_DAY_TAG = "week_day";
inline constexpr const char* WEEK_DAY_TAG_PREFIX = "week_day_";
std::string week_day_tag(int index);

// "Woche 51 · 14.12. – 20.12.2026"
std::string week_title(const std::array<DayFigures, 7>& week);
// "Erfasst 37.50h · Gebucht 30.00h · Offen 7.50h"
std::string week_totals_text(const std::array<DayFigures, 7>& week);

// Clears the canvas and draws the week; its scroll region is the drawing.
// Gives false, drawing nothing, while the canvas is not laid out yet. GUI
// thread; Tcl errors are thrown.
bool draw_week(tk::Interp& interp, const std::string& canvas, const std::array<DayFigures, 7>& week);

}  // namespace dayweave
