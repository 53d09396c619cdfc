#include "timeline/time_grid.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace dayweave {

tk::Obj font(const char* family, int size, const char* weight) {
    // From the shared word pool: Tk then resolves each font once, not at
    // every item of every redraw.
    std::string description = "{" + std::string(family) + "} " + std::to_string(size);
    if (weight) description += std::string(" ") + weight;
    return tk::Obj::literal(description.c_str());
}

tk::Obj FONT_NORMAL() { return font("Segoe UI", 9); }
tk::Obj FONT_BOLD() { return font("Segoe UI", 9, "bold"); }
tk::Obj FONT_TITLE() { return font("Segoe UI", 12, "bold"); }
tk::Obj FONT_HEADER() { return font("Segoe UI", 14, "bold"); }

tk::Obj y_object(int y) {
    // The view's positions are block edges plus a few fixed offsets (a
    // label 5 below the top, an icon 13 below). Laid out by offset within the
    // block, the objects one redraw reads lie side by side in memory instead
    // of one cache line apart each, and each keeps the pixel value Tk parsed
    // from it once. Plain numbers: they may outlive an interpreter.
    constexpr int BLOCK = 5 * PIXELS_PER_MINUTE;
    constexpr int BLOCKS = SCROLL_EXTENT / BLOCK + 2;
    if (y < 0 || y >= BLOCK * BLOCKS) return tk::Obj::integer(y);
    thread_local auto* pool = new std::vector<tk::Obj>(static_cast<size_t>(BLOCK * BLOCKS));  // never destroyed
    tk::Obj& slot = (*pool)[static_cast<size_t>((y % BLOCK) * BLOCKS + y / BLOCK)];
    if (!slot) slot = tk::Obj::integer(y);
    return slot;
}

int minute_to_y(int minute_of_day) { return minute_of_day * PIXELS_PER_MINUTE + Y_PADDING; }

int time_to_y(LocalTime t) {
    auto since_midnight = std::chrono::floor<std::chrono::minutes>(t - start_of_day(t));
    return minute_to_y(static_cast<int>(since_midnight.count()));
}

namespace {

// "00:00" to "23:55", one per block, made once per thread and indexed by
// block: no lookup at each label. They are plain texts, which Tk only reads,
// so they may outlive an interpreter.
const std::vector<tk::Obj>& grid_labels() {
    thread_local const auto* labels = [] {
        auto* all = new std::vector<tk::Obj>;  // never destroyed: Tcl may be gone at exit
        all->reserve(288);
        char label[8];
        for (int minute = 0; minute < 1440; minute += 5) {
            std::snprintf(label, sizeof label, "%02d:%02d", minute / 60, minute % 60);
            all->push_back(tk::Obj::text(label));
        }
        return all;
    }();
    return *labels;
}

}  // namespace

void _draw_time_axis_and_grid(tk::Interp& interp, const std::string& canvas, int width) {
    // The path as one shared object: Tcl finds the widget command once.
    const tk::Obj c = tk::Obj::literal(canvas.c_str());
    interp.call({c, "delete", "all"});
    const std::vector<tk::Obj>& labels = grid_labels();
    // Words 3 and 4 (x, y) and 8 (text) change; everything else is made once.
    // Lines and outlines are one pixel wide: Tk's default, so not passed.
    tk::Call hour_line{c, "create", "line", TIME_AXIS_WIDTH, 0, width, 0, "-fill", COLOR_HOUR_LINE};
    tk::Call hour_label{c, "create", "text", TIME_AXIS_WIDTH - 5, 0, "-anchor", "e", "-text", "", "-font", FONT_BOLD(),
                        "-fill", COLOR_FG};
    tk::Call minute_line{c, "create", "line", TIME_AXIS_WIDTH + 5, 0, width, 0, "-fill", COLOR_GRID_LINE, "-dash", "2 4"};
    tk::Call minute_label{c, "create", "text", TIME_AXIS_WIDTH - 5, 0, "-anchor", "e", "-text", "", "-font",
                          font("Segoe UI", 7), "-fill", "gray"};
    for (int h = 0; h < 24; ++h) {
        int y_hour = 300 * h + Y_PADDING;
        const tk::Obj y_hour_obj = y_object(y_hour);
        interp.run(hour_line.set(4, y_hour_obj).set(6, y_hour_obj));
        interp.run(hour_label.set(4, y_hour_obj).set(8, labels[static_cast<size_t>(h * 12)]));
        for (int m = 5; m < 60; m += 5) {
            const tk::Obj y = y_object(y_hour + PIXELS_PER_MINUTE * m);
            interp.run(minute_line.set(4, y).set(6, y));
            interp.run(minute_label.set(4, y).set(8, labels[static_cast<size_t>(h * 12 + m / 5)]));
        }
    }
}

double snap_y_to_block(double y) {
    double r = std::max(0.0, y - Y_PADDING);
    return std::floor(r / 25.0) * 25.0 + Y_PADDING;
}

LocalTime y_to_datetime(double y, std::chrono::year_month_day target_date) {
    double minutes = std::max(0.0, (y - Y_PADDING) / PIXELS_PER_MINUTE);
    LocalTime midnight{std::chrono::local_days{target_date}.time_since_epoch()};
    return midnight + std::chrono::minutes{static_cast<long long>(std::floor(minutes))};
}

}  // namespace dayweave
