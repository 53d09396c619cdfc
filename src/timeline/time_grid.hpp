#pragma once
// The shared vertical scale of both timelines and the grid drawn under them.
#include <chrono>
#include <string>

#include "common/local_time.hpp"
#include "tk/tk.hpp"

namespace dayweave {

inline constexpr int PIXELS_PER_MINUTE = 5;
inline constexpr int TIME_AXIS_WIDTH = 60;
inline constexpr int GAP_WIDTH = 10;
inline constexpr int Y_PADDING = 10;
inline constexpr int SCROLL_EXTENT = 1440 * PIXELS_PER_MINUTE + 2 * Y_PADDING;  // 7220

inline constexpr const char* COLOR_CANVAS_BG = "#3a3a3a";
inline constexpr const char* COLOR_FG = "#d0d0d0";
inline constexpr const char* COLOR_GRID_LINE = "#4a4a4a";
inline constexpr const char* COLOR_HOUR_LINE = "#888888";
inline constexpr const char* COLOR_MANUAL_BLOCK = "#f18557";
inline constexpr const char* COLOR_MANUAL_BLOCK_ACTIVE = "#f7ae67";

// Fonts as Tk font descriptions (lists of family, size, style).
tk::Obj FONT_NORMAL();
tk::Obj FONT_BOLD();
tk::Obj FONT_TITLE();
tk::Obj FONT_HEADER();
tk::Obj font(const char* family, int size, const char* weight = nullptr);

// y of a time of day on the scale; seconds don't count.
int minute_to_y(int minute_of_day);
int time_to_y(LocalTime t);

// The shared Tcl object of a y position, for the words of canvas items.
tk::Obj y_object(int y);

// Clears the canvas and draws the 576 items of the hour and five-minute grid.
void _draw_time_axis_and_grid(tk::Interp& interp, const std::string& canvas, int width);

// Top of the five-minute block holding canvas position y.
double snap_y_to_block(double y);

// The time on target_date that canvas position y stands for, whole minutes.
LocalTime y_to_datetime(double y, std::chrono::year_month_day target_date);

}  // namespace dayweave
