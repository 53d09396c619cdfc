#include "timeline/time_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dayweave {

int minute_to_y(int minute_of_day) { return minute_of_day * PIXELS_PER_MINUTE + Y_PADDING; }

int time_to_y(LocalTime t) {
    auto since_midnight = std::chrono::floor<std::chrono::minutes>(t - start_of_day(t));
    return minute_to_y(static_cast<int>(since_midnight.count()));
}

void _draw_time_axis_and_grid(tk::Interp& interp, const std::string& canvas, int width) {
    // The path as one object: Tcl finds the widget command once per drawing.
    const tk::Obj c = tk::Obj::text(canvas);
    interp.call({c, "delete", "all"});
    const int label_right = TIME_AXIS_WIDTH - AXIS_LABEL_GAP;
    const int minute_line_left = TIME_AXIS_WIDTH + AXIS_LABEL_GAP;
    // Lines and outlines are one pixel wide: Tk's default, so not passed.
    tk::Word y, label;
    tk::Call hour_line{c, "create", "line", TIME_AXIS_WIDTH, y, width, y, "-fill", COLOR_HOUR_LINE};
    tk::Call hour_label{c, "create", "text", label_right, y, "-anchor", "e", "-text", label, "-font", FONT_BOLD,
                        "-fill", COLOR_FG};
    tk::Word minute_y, minute_label_text;
    tk::Call minute_line{c,       "create",         "line",  minute_line_left, minute_y, width, minute_y,
                         "-fill", COLOR_GRID_LINE, "-dash", MINUTE_LINE_DASH};
    tk::Call minute_label{c, "create", "text", label_right, minute_y, "-anchor", "e", "-text", minute_label_text,
                          "-font", FONT_MINUTE_LABEL, "-fill", COLOR_MINUTE_LABEL};
    char text[8];
    for (int hour = 0; hour < 24; ++hour) {
        std::snprintf(text, sizeof text, "%02d:00", hour);
        const tk::Obj hour_y = tk::Obj::integer(minute_to_y(60 * hour));
        interp.run(hour_line.set(y, hour_y));
        interp.run(hour_label.set(y, hour_y).set(label, text));
        for (int minute = 5; minute < 60; minute += 5) {
            const tk::Obj at = tk::Obj::integer(minute_to_y(60 * hour + minute));
            std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
            interp.run(minute_line.set(minute_y, at));
            interp.run(minute_label.set(minute_y, at).set(minute_label_text, text));
        }
    }
}

double snap_y_to_block(double y) {
    double r = std::max(0.0, y - Y_PADDING);
    return std::floor(r / BLOCK_HEIGHT) * BLOCK_HEIGHT + Y_PADDING;
}

LocalTime y_to_datetime(double y, std::chrono::year_month_day target_date) {
    double minutes = std::max(0.0, (y - Y_PADDING) / PIXELS_PER_MINUTE);
    LocalTime midnight{std::chrono::local_days{target_date}.time_since_epoch()};
    return midnight + std::chrono::minutes{static_cast<long long>(std::floor(minutes))};
}

}  // namespace dayweave
