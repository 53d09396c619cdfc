#include "timeline/auto_column.hpp"

#include <charconv>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "common/utf8.hpp"
#include "store/database.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
std::string hours_text(double minutes) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf - 1, minutes / 60.0, std::chars_format::fixed, 2).ptr;
    *end++ = 'h';
    return std::string(buf, end);
}

std::vector<ActivityEvent> query_activity(Database& db, LocalTime day_start, LocalTime day_end) {
    std::vector<ActivityEvent> events;
    db.for_each_row(
        "SELECT app_name, window_title, start_time, end_time, exe_path FROM activity_events "
        "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
        {format_timestamp(day_start), format_timestamp(day_end)}, [&](const SqlRowView& r) {
            ActivityEvent& e = events.emplace_back();
            e.app_name = r.text(0);
            e.window_title = r.text(1);
            e.start_time = as_timestamp(r.text(2));
            e.end_time = as_timestamp(r.text(3));
            if (!r.is_null(4)) e.exe_path = std::string(r.text(4));
        });
    return events;
}

std::vector<MergedBlock> _merge_blocks(const std::vector<ActivityEvent>& events) {
    return _merge_blocks(std::vector<ActivityEvent>(events));
}

std::vector<MergedBlock> _merge_blocks(std::vector<ActivityEvent>&& events) {
    std::vector<MergedBlock> blocks;
    LocalTime run_end{};
    for (ActivityEvent& e : events) {
        if (!blocks.empty() && blocks.back().app == e.app_name && blocks.back().title == e.window_title &&
            e.start_time == run_end) {
            blocks.back().duration += BLOCK_DURATION_MINUTES;
        } else {
            blocks.push_back({std::move(e.app_name), std::move(e.window_title), e.start_time, BLOCK_DURATION_MINUTES,
                              std::move(e.exe_path)});
        }
        run_end = e.end_time;
    }
    return blocks;
}

namespace {

// What a drawing knows of one application: its colour, and its icon looked
// up once rather than at each of its blocks.
struct AppLook {
    tk::Obj color;
    bool icon_looked_up = false;
    tk::Obj icon;  // none when the application has no icon
};

}  // namespace

void draw_auto_column(tk::Interp& interp, const std::string& canvas, int width,
                      const std::vector<MergedBlock>& blocks, const IconLookup& icon_for) {
    // The path as one shared object: Tcl finds the widget command once.
    const tk::Obj c = tk::Obj::literal(canvas.c_str());
    // The blocks outlive the drawing, so their names can be the keys.
    std::unordered_map<std::string_view, AppLook> app_colors;
    // The constant words of the four kinds of item, made once per drawing.
    // The outline is one pixel wide: Tk's default, so not passed.
    tk::Call rectangle{c, "create", "rectangle", 70, 0, width - 10, 0, "-fill", "", "-outline", COLOR_GRID_LINE};
    tk::Call image{c, "create", "image", 80, 0, "-anchor", "w", "-image", ""};
    tk::Call title{c, "create", "text", 0, 0, "-anchor", "nw", "-text", "", "-font", font("Segoe UI", 8, "bold"),
                   "-fill", "white"};
    tk::Call length{c, "create", "text", width - 20, 0, "-anchor", "ne", "-text", "", "-font", FONT_BOLD(), "-fill",
                    "white"};
    std::map<int, tk::Obj> lengths;  // most blocks share a few durations
    for (const MergedBlock& b : blocks) {
        auto it = app_colors.find(b.app);
        if (it == app_colors.end()) {
            AppLook first_seen;
            first_seen.color = tk::Obj::literal(PALETTE[app_colors.size() % PALETTE.size()]);
            it = app_colors.emplace(b.app, std::move(first_seen)).first;
        }
        AppLook& look = it->second;
        int y = time_to_y(b.start_time);
        int h = b.duration * PIXELS_PER_MINUTE;
        interp.run(rectangle.set(4, y_object(y)).set(6, y_object(y + h)).set(8, look.color));
        if (h <= 15) continue;
        if (!look.icon_looked_up) {
            look.icon_looked_up = true;
            if (std::string name = icon_for ? icon_for(b.app) : ""; !name.empty()) look.icon = tk::Obj::text(name);
        }
        int title_x = 80;
        if (look.icon) {
            interp.run(image.set(4, y_object(y + 13)).set(8, look.icon));
            title_x += 22;
        }
        const tk::Obj text_y = y_object(y + 5);
        interp.run(title.set(3, title_x).set(4, text_y).set(8, first_code_points(b.title, 40)));
        auto len = lengths.find(b.duration);
        if (len == lengths.end()) len = lengths.emplace(b.duration, tk::Obj::text(hours_text(b.duration))).first;
        interp.run(length.set(4, text_y).set(8, len->second));
    }
}

}  // namespace dayweave
