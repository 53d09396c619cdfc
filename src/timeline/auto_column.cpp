#include "timeline/auto_column.hpp"

#include <charconv>
#include <map>

#include "common/theme.hpp"
#include "common/utf8.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {

std::string hours_text(double minutes) {
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf - 1, minutes / 60.0, std::chars_format::fixed, 2).ptr;
    *end++ = 'h';
    return std::string(buf, end);
}

std::vector<MergedBlock> _merge_blocks(std::vector<ActivityEvent> events) {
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

// What one drawing knows of an application: its colour, and its icon,
// looked up at its first block with labels (so a broken icon file costs one
// diagnostic line per drawing, not one per block).
struct AppLook {
    const char* color = nullptr;
    bool icon_looked_up = false;
    std::string icon;  // "" when the application has none
};

}  // namespace

void draw_auto_column(tk::Interp& interp, const std::string& canvas, int width,
                      const std::vector<MergedBlock>& blocks, const IconLookup& icon_for) {
    std::map<std::string, AppLook> app_colors;
    const int right = width - BLOCK_RIGHT_MARGIN;
    const int length_right = width - LENGTH_RIGHT_MARGIN;
    for (const MergedBlock& b : blocks) {
        auto [it, first_seen] = app_colors.try_emplace(b.app);
        AppLook& look = it->second;
        if (first_seen) look.color = PALETTE[(app_colors.size() - 1) % PALETTE.size()];
        const int top = time_to_y(b.start_time);
        const int height = b.duration * PIXELS_PER_MINUTE;
        // The outline is one pixel wide: Tk's default, so not passed.
        interp.call({canvas, "create", "rectangle", BLOCK_LEFT, top, right, top + height, "-fill", look.color,
                     "-outline", COLOR_GRID_LINE});
        if (height <= LABEL_MIN_HEIGHT) continue;
        if (!look.icon_looked_up) {
            look.icon_looked_up = true;
            if (icon_for) look.icon = icon_for(b.app);
        }
        int title_left = TEXT_LEFT;
        if (!look.icon.empty()) {
            interp.call({canvas, "create", "image", TEXT_LEFT, top + ICON_MIDDLE, "-anchor", "w", "-image", look.icon});
            title_left += ICON_TITLE_SHIFT;
        }
        const int text_top = top + TEXT_INSET;
        const std::string_view title = first_code_points(b.title, TITLE_MAX_CHARACTERS);
        interp.call({canvas, "create", "text", title_left, text_top, "-anchor", "nw", "-text", title, "-font",
                     FONT_BLOCK_TITLE, "-fill", COLOR_BLOCK_TEXT});
        interp.call({canvas, "create", "text", length_right, text_top, "-anchor", "ne", "-text",
                     hours_text(b.duration), "-font", FONT_BOLD, "-fill", COLOR_BLOCK_TEXT});
    }
}

}  // namespace dayweave
