#include "timeline/time_grid.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace dayweave {

int minute_to_y(int minute_of_day) { return minute_of_day * PIXELS_PER_MINUTE + Y_PADDING; }

int time_to_y(LocalTime t) {
    auto since_midnight = std::chrono::floor<std::chrono::minutes>(t - start_of_day(t));
    return minute_to_y(static_cast<int>(since_midnight.count()));
}

void draw_time_axis_and_grids(tk::Interp& interp, const std::vector<GridCanvas>& canvases) {
    // Positions and labels of the 288 lines, one per five minutes, made once
    // for all canvases of the drawing.
    std::vector<tk::Obj> ys, labels;
    ys.reserve(288);
    labels.reserve(288);
    for (int minute = 0; minute < 1440; minute += 5) {
        ys.push_back(tk::Obj::integer(minute_to_y(minute)));
        const int h = minute / 60, m = minute % 60;
        const char text[5] = {char('0' + h / 10), char('0' + h % 10), ':', char('0' + m / 10), char('0' + m % 10)};
        labels.push_back(tk::Obj::text(std::string_view(text, sizeof text)));
    }
    const int label_right = TIME_AXIS_WIDTH - AXIS_LABEL_GAP;
    const int minute_line_left = TIME_AXIS_WIDTH + AXIS_LABEL_GAP;
    for (const GridCanvas& canvas : canvases) {
        // The path as one object: Tcl finds the widget command once per canvas.
        const tk::Obj c = tk::Obj::text(canvas.path);
        interp.call({c, "delete", "all"});
        // Lines and outlines are one pixel wide: Tk's default, so not passed.
        tk::Word y, label;
        tk::Call hour_line{c, "create", "line", TIME_AXIS_WIDTH, y, canvas.width, y, "-fill", COLOR_HOUR_LINE};
        tk::Call hour_label{c,     "create",  "text", label_right, y,       "-anchor", "e", "-text",
                            label, "-font", FONT_BOLD, "-fill",    COLOR_FG};
        tk::Call minute_line{c,       "create",        "line",  minute_line_left, y, canvas.width, y,
                             "-fill", COLOR_GRID_LINE, "-dash", MINUTE_LINE_DASH};
        tk::Call minute_label{c,     "create",  "text",            label_right, y,       "-anchor",         "e",
                              "-text", label,   "-font",           FONT_MINUTE_LABEL,    "-fill", COLOR_MINUTE_LABEL};
        for (size_t i = 0; i < ys.size(); ++i) {
            const bool on_the_hour = i % 12 == 0;
            interp.run((on_the_hour ? hour_line : minute_line).set(y, ys[i]));
            interp.run((on_the_hour ? hour_label : minute_label).set(y, ys[i]).set(label, labels[i]));
        }
    }
}

void _draw_time_axis_and_grid(tk::Interp& interp, const std::string& canvas, int width) {
    draw_time_axis_and_grids(interp, {{canvas, width}});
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
