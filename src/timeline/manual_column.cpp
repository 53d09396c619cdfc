#include "timeline/manual_column.hpp"

#include "common/theme.hpp"
#include "common/utf8.hpp"
#include "timeline/auto_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

bool has_visible_character(const std::string& s) {
    for (unsigned char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return true;
    return false;
}

}  // namespace

std::string manual_event_tag(std::int64_t id) { return "manual_event_" + std::to_string(id); }

std::string day_total_text(double minutes) { return "(" + hours_text(minutes) + ")"; }

double draw_manual_column(tk::Interp& interp, const std::string& canvas, int width,
                          const std::vector<ManualEvent>& rows, int linespace) {
    const int right = width - BLOCK_RIGHT_MARGIN;
    const int length_right = width - LENGTH_RIGHT_MARGIN;
    const int comment_width = width - COMMENT_RIGHT_MARGIN;
    double total = 0;
    for (const ManualEvent& row : rows) {
        const double minutes = seconds_between(row.start_time, row.end_time) / 60.0;
        total += minutes;
        const int top = time_to_y(row.start_time);
        const double bottom = top + minutes * PIXELS_PER_MINUTE;
        const int text_top = top + TEXT_INSET;
        const std::string tag = manual_event_tag(row.id);
        // The outline is one pixel wide: Tk's default, so not passed.
        interp.call({canvas, "create", "rectangle", BLOCK_LEFT, top, right, bottom, "-fill", COLOR_MANUAL_BLOCK,
                     "-outline", COLOR_GRID_LINE, "-activefill", COLOR_MANUAL_BLOCK_ACTIVE, "-tags", tag});
        interp.call({canvas, "create", "text", TEXT_LEFT, text_top, "-anchor", "nw", "-text", row.description,
                     "-font", FONT_BOLD, "-fill", COLOR_BLOCK_TEXT, "-tags", tag});
        interp.call({canvas, "create", "text", length_right, text_top, "-anchor", "ne", "-text", hours_text(minutes),
                     "-font", FONT_BOLD, "-fill", COLOR_BLOCK_TEXT, "-tags", tag});
        if (bottom - top > COMMENT_MIN_HEIGHT && has_visible_character(row.comment)) {
            const std::vector<tk::Obj> options{
                tk::Obj::text("-anchor"), tk::Obj::text("nw"),        tk::Obj::text("-justify"),
                tk::Obj::text("left"),    tk::Obj::text("-font"),     tk::Obj::text(FONT_BOLD),
                tk::Obj::text("-fill"),   tk::Obj::text(COLOR_BLOCK_TEXT), tk::Obj::text("-tags"),
                tk::Obj::text(tag)};
            draw_wrapped_and_truncated_text(interp, canvas, TEXT_LEFT, text_top + linespace + COMMENT_GAP, row.comment,
                                            comment_width, bottom - TEXT_INSET, options);
        }
    }
    return total;
}

std::optional<long long> draw_wrapped_and_truncated_text(tk::Interp& interp, const std::string& canvas, double x,
                                                         double y, const std::string& text, double max_width,
                                                         double max_bottom_y, const std::vector<tk::Obj>& options) {
    auto create = [&](std::string_view shown) {
        std::vector<tk::Obj> words{tk::Obj::text(canvas), tk::Obj::text("create"), tk::Obj::text("text"),
                                   tk::Obj::real(x),      tk::Obj::real(y),       tk::Obj::text("-text"),
                                   tk::Obj::text(shown),  tk::Obj::text("-width"), tk::Obj::real(max_width)};
        words.insert(words.end(), options.begin(), options.end());
        return interp.call(words).to_int(interp.raw());
    };
    static const std::u32string dots = U"...";
    // Most texts fit at once: they are tried as they are, and taken apart
    // into characters only when they must be shortened.
    std::u32string shortened;
    bool whole = true;
    for (;;) {
        const long long item = whole ? create(text) : create(u32_to_utf8(shortened));
        const std::vector<tk::Obj> box = interp.call({canvas, "bbox", item}).elements(interp.raw());
        if (box.size() < 4) {
            interp.call({canvas, "delete", item});
            return std::nullopt;
        }
        if (box[3].to_double(interp.raw()) <= max_bottom_y) return item;
        interp.call({canvas, "delete", item});
        if (whole) {
            shortened = utf8_to_u32(text);
            whole = false;
        }
        std::u32string& c = shortened;
        if (c.size() >= 3 && c.compare(c.size() - 3, 3, dots) == 0) c.erase(c.size() >= 4 ? c.size() - 4 : 0);
        if (size_t blank = c.rfind(U' '); blank != std::u32string::npos) c.erase(blank);
        else c.erase(c.size() >= 5 ? c.size() - 5 : 0);
        if (c.empty()) return create("...");
        c += dots;
    }
}

}  // namespace dayweave
