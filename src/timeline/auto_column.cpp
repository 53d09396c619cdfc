#include "timeline/auto_column.hpp"

#include <charconv>
#include <cstdio>
#include <map>
#include <stdexcept>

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
    for (SqlRow& r : db.query(
             "SELECT app_name, window_title, start_time, end_time, exe_path FROM activity_events "
             "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
             {format_timestamp(day_start), format_timestamp(day_end)})) {
        ActivityEvent e{take_text(r[0]), take_text(r[1]), as_timestamp(r[2]), as_timestamp(r[3]), std::nullopt};
        if (!std::holds_alternative<std::nullptr_t>(r[4])) e.exe_path = take_text(r[4]);
        events.push_back(std::move(e));
    }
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

void draw_auto_column(tk::Interp& interp, const std::string& canvas, int width,
                      const std::vector<MergedBlock>& blocks, const IconLookup& icon_for) {
    // The path as one shared object: Tcl finds the widget command once.
    const tk::Obj c = tk::Obj::literal(canvas.c_str());
    std::map<std::string, const char*> app_colors;
    // The constant words of the four kinds of item, made once per drawing.
    // The outline is one pixel wide: Tk's default, so not passed.
    tk::Call rectangle{c, "create", "rectangle", 70, 0, width - 10, 0, "-fill", "", "-outline", COLOR_GRID_LINE};
    tk::Call image{c, "create", "image", 80, 0, "-anchor", "w", "-image", ""};
    tk::Call title{c, "create", "text", 0, 0, "-anchor", "nw", "-text", "", "-font", font("Segoe UI", 8, "bold"),
                   "-fill", "white"};
    tk::Call length{c, "create", "text", width - 20, 0, "-anchor", "ne", "-text", "", "-font", FONT_BOLD(), "-fill",
                    "white"};
    for (const MergedBlock& b : blocks) {
        auto it = app_colors.try_emplace(b.app, PALETTE[app_colors.size() % PALETTE.size()]).first;
        int y = time_to_y(b.start_time);
        int h = b.duration * PIXELS_PER_MINUTE;
        interp.run(rectangle.set(4, y).set(6, y + h).set(8, tk::Obj::literal(it->second)));
        if (h <= 15) continue;
        int title_x = 80;
        if (std::string icon = icon_for ? icon_for(b.app) : ""; !icon.empty()) {
            interp.run(image.set(4, y + 13).set(8, tk::Obj::literal(icon.c_str())));
            title_x += 22;
        }
        interp.run(title.set(3, title_x).set(4, y + 5).set(8, first_code_points(b.title, 40)));
        interp.run(length.set(4, y + 5).set(8, tk::Obj::literal(hours_text(b.duration).c_str())));
    }
}

}  // namespace dayweave
