#pragma once
// The shared vertical scale of both timelines and the grid drawn under them.
#include <chrono>
#include <string>
#include <vector>

#include "common/local_time.hpp"
#include "common/theme.hpp"
#include "store/rows.hpp"
#include "tk/tk.hpp"

namespace dayweave {

inline constexpr int BLOCK_HEIGHT = BLOCK_DURATION_MINUTES * PIXELS_PER_MINUTE;  // 25
inline constexpr int HOUR_HEIGHT = 60 * PIXELS_PER_MINUTE;  // 300

// y of a time of day on the scale; seconds don't count.
int minute_to_y(int minute_of_day);
int time_to_y(LocalTime t);

// A canvas to draw on, and its width.
struct GridCanvas {
    std::string path;
    int width;
};

// Clears each canvas and draws the 576 items of the hour and five-minute
// grid on it; the canvases share the grid's positions and labels.
void draw_time_axis_and_grids(tk::Interp& interp, const std::vector<GridCanvas>& canvases);
void _draw_time_axis_and_grid(tk::Interp& interp, const std::string& canvas, int width);

// Top of the five-minute block holding canvas position y.
double snap_y_to_block(double y);

// The time on target_date that canvas position y stands for, whole minutes.
LocalTime y_to_datetime(double y, std::chrono::year_month_day target_date);

}  // namespace dayweave
