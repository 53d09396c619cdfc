#include "timeline/auto_column.hpp"

#include <algorithm>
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
        // Away blocks count their minutes in the title ("Keine Eingabe seit
        // 15 min"), which grows every block: one absence is one block all the same.
        const bool same_window = !blocks.empty() && blocks.back().app == e.app_name &&
                                 (blocks.back().title == e.window_title || e.app_name == AWAY_APP_NAME);
        if (same_window && e.start_time == run_end) {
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

bool is_c1_control(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

// The title as drawn: each control character (C0, DEL, C1: line breaks and
// tabs among them) a blank, so that it stays on its block's one line; the
// rest, bytes that are not UTF-8 included, as it is.
tk::Obj drawn_title(std::string_view title) {
    std::string out;
    bool changed = false;
    for (std::size_t i = 0; i < title.size(); ++i) {
        const auto c = static_cast<unsigned char>(title[i]);
        const bool c1 = is_c1_control(title, i);
        if (c < 0x20 || c == 0x7f || c1) {
            if (!changed) out.assign(title.substr(0, i));  // the first one: what came before it stays
            changed = true;
            out += ' ';
            if (c1) ++i;
        } else if (changed) {
            out += title[i];
        }
    }
    return tk::Obj::text(changed ? std::string_view(out) : title);
}

// What one drawing knows of an application: its colour, and its icon,
// looked up at its first block with labels (so a broken icon file costs one
// diagnostic line per drawing, not one per block).
struct AppLook {
    tk::Obj color;
    bool icon_looked_up = false;
    tk::Obj icon;  // empty when the application has none
};

}  // namespace

std::size_t draw_auto_column(tk::Interp& interp, const std::string& canvas, int width,
                             const std::vector<MergedBlock>& blocks, const IconLookup& icon_for) {
    // The path as one object: Tcl finds the widget command once per drawing.
    const tk::Obj c = tk::Obj::text(canvas);
    tk::Word top, bottom, fill, icon_y, icon, title_left, text_top, title, length;
    // The outline is one pixel wide: Tk's default, so not passed.
    tk::Call rectangle{c,      "create", "rectangle", BLOCK_LEFT, top, width - BLOCK_RIGHT_MARGIN, bottom,
                       "-fill", fill,    "-outline",  COLOR_GRID_LINE};
    tk::Call image{c, "create", "image", TEXT_LEFT, icon_y, "-anchor", "w", "-image", icon};
    tk::Call title_text{c,     "create", "text",           title_left, text_top, "-anchor", "nw", "-text", title,
                        "-font", FONT_BLOCK_TITLE, "-fill", COLOR_BLOCK_TEXT};
    tk::Call length_text{c,      "create",  "text",     width - LENGTH_RIGHT_MARGIN, text_top, "-anchor", "ne",
                         "-text", length,   "-font",    FONT_BOLD, "-fill", COLOR_BLOCK_TEXT};
    // The title's two places, the same for every block.
    const tk::Obj title_without_icon = tk::Obj::integer(TEXT_LEFT);
    const tk::Obj title_after_icon = tk::Obj::integer(TEXT_LEFT + ICON_TITLE_SHIFT);
    std::map<std::string, AppLook> app_colors;
    std::size_t palette_used = 0;  // applications given a palette colour so far
    for (const MergedBlock& b : blocks) {
        auto [it, first_seen] = app_colors.try_emplace(b.app);
        AppLook& look = it->second;
        if (first_seen && b.app == AWAY_APP_NAME) {
            // Time nobody worked: grey, with no icon, and the applications
            // keep the colours they have on a day without it.
            look.color = tk::Obj::text(COLOR_AWAY_BLOCK);
            look.icon_looked_up = true;
        } else if (first_seen) {
            look.color = tk::Obj::text(PALETTE[palette_used++ % PALETTE.size()]);
        }
        const int y = time_to_y(b.start_time);
        const int height = b.duration * PIXELS_PER_MINUTE;
        interp.run(rectangle.set(top, y).set(bottom, y + height).set(fill, look.color));
        if (height <= LABEL_MIN_HEIGHT) continue;
        if (!look.icon_looked_up) {
            look.icon_looked_up = true;
            if (icon_for) {
                const std::string name = icon_for(b.app);
                if (!name.empty()) look.icon = tk::Obj::text(name);
            }
        }
        if (look.icon) interp.run(image.set(icon_y, y + ICON_MIDDLE).set(icon, look.icon));
        const tk::Obj text_y = tk::Obj::integer(y + TEXT_INSET);
        interp.run(title_text.set(title_left, look.icon ? title_after_icon : title_without_icon)
                        .set(text_top, text_y)
                        .set(title, drawn_title(first_code_points(b.title, TITLE_MAX_CHARACTERS))));
        interp.run(length_text.set(text_top, text_y).set(length, hours_text(b.duration)));
    }
    return std::min(palette_used, PALETTE.size());
}

}  // namespace dayweave
