#include "timeline/manual_column.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "common/utf8.hpp"
#include "store/database.hpp"
#include "timeline/auto_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

bool has_visible_character(const std::string& s) {
    for (unsigned char c : s)
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return true;
    return false;
}

// Whole numbers (entries of whole minutes end on a whole pixel) as the shared
// objects Tk keeps its parsed value in; others keep their fraction.
tk::Obj number(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e9) return y_object(static_cast<int>(v));
    return tk::Obj::real(v);
}

// The calls of the wrap-and-shorten loop for one canvas, prepared once: a
// column fits all its comments with them, changing only position, width,
// text and tag.
class TextFitter {
public:
    TextFitter(tk::Interp& interp, const std::string& canvas, const std::vector<tk::Obj>& options)
        : interp_(interp),
          canvas_(canvas),
          create_{canvas.c_str(), "create", "text", 0, 0, "-text", "", "-width", 0},
          bbox_{canvas.c_str(), "bbox", ""} {
        for (const tk::Obj& option : options) create_.append(option);
    }
    TextFitter& at(double x, double y, double max_width) {
        create_.set(3, number(x)).set(4, number(y)).set(8, number(max_width));
        return *this;
    }
    TextFitter& option(size_t i, const tk::Obj& value) {
        create_.set(9 + i, value);
        return *this;
    }
    std::optional<long long> fit(const std::string& text, double max_bottom_y);

private:
    long long create(std::string_view shown) {
        return interp_.call(create_.set(6, tk::Obj::text(shown))).to_int(interp_.raw());
    }

    tk::Interp& interp_;
    const std::string& canvas_;
    tk::Call create_;
    tk::Call bbox_;
};

std::optional<long long> TextFitter::fit(const std::string& text, double max_bottom_y) {
    static const std::u32string dots = U"...";
    // Most texts fit at once: they are tried as they are, and taken apart
    // into characters only when they must be shortened.
    std::u32string c;
    bool whole = true;
    for (;;) {
        long long item = whole ? create(text) : create(u32_to_utf8(c));
        std::vector<tk::Obj> box = interp_.call(bbox_.set(2, tk::Obj::integer(item))).elements(interp_.raw());
        if (box.size() < 4) {
            interp_.call({canvas_, "delete", item});
            return std::nullopt;
        }
        if (box[3].to_double(interp_.raw()) <= max_bottom_y) return item;
        interp_.call({canvas_, "delete", item});
        if (whole) {
            c = utf8_to_u32(text);
            whole = false;
        }
        if (c.size() >= 3 && c.compare(c.size() - 3, 3, dots) == 0) c.erase(c.size() >= 4 ? c.size() - 4 : 0);
        if (size_t blank = c.rfind(U' '); blank != std::u32string::npos) c.erase(blank);
        else c.erase(c.size() >= 5 ? c.size() - 5 : 0);
        if (c.empty()) return create("...");
        c += dots;
    }
}

}  // namespace

std::string manual_event_tag(std::int64_t id) { return "manual_event_" + std::to_string(id); }

std::string day_total_text(double minutes) { return "(" + hours_text(minutes) + ")"; }

std::vector<ManualRow> query_manual(Database& db, LocalTime day_start, LocalTime day_end) {
    std::vector<ManualRow> rows;
    db.for_each_row(
        "SELECT id, start_time, end_time, description, comment, externalId FROM manual_events "
        "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
        {format_timestamp(day_start), format_timestamp(day_end)}, [&](const SqlRowView& r) {
            SqlValue id = r.value(0);
            ManualRow& row = rows.emplace_back();
            row.id = std::holds_alternative<std::int64_t>(id) ? std::get<std::int64_t>(id) : 0;
            row.start_time = as_timestamp(r.text(1));
            row.end_time = as_timestamp(r.text(2));
            row.description = r.text(3);
            row.comment = r.text(4);
            row.external_id = r.text(5);
        });
    return rows;
}

double draw_manual_column(tk::Interp& interp, const std::string& canvas, int width, const std::vector<ManualRow>& rows,
                          int linespace) {
    // The path as one shared object: Tcl finds the widget command once.
    const tk::Obj c = tk::Obj::literal(canvas.c_str());
    double total = 0;
    const tk::Obj bold = FONT_BOLD();
    // The outline is one pixel wide: Tk's default, so not passed.
    tk::Call rectangle{c, "create", "rectangle", 70, 0, width - 10, 0, "-fill", COLOR_MANUAL_BLOCK, "-outline",
                       COLOR_GRID_LINE, "-activefill", COLOR_MANUAL_BLOCK_ACTIVE, "-tags", ""};
    tk::Call description{c, "create", "text", 80, 0, "-anchor", "nw", "-text", "", "-font", bold, "-fill", "white",
                         "-tags", ""};
    tk::Call length{c, "create", "text", width - 20, 0, "-anchor", "ne", "-text", "", "-font", bold, "-fill", "white",
                    "-tags", ""};
    // The comments' options, the tag (the last one) changing per entry.
    std::vector<tk::Obj> comment_options;
    for (const char* word : {"-anchor", "nw", "-justify", "left", "-font"}) comment_options.push_back(tk::Obj::literal(word));
    comment_options.push_back(bold);
    for (const char* word : {"-fill", "white", "-tags", ""}) comment_options.push_back(tk::Obj::literal(word));
    TextFitter comments(interp, canvas, comment_options);
    for (const ManualRow& row : rows) {
        double d = seconds_between(row.start_time, row.end_time) / 60.0;
        total += d;
        int y = time_to_y(row.start_time);
        double h = d * PIXELS_PER_MINUTE;
        int t = y + 5;
        const tk::Obj tag = tk::Obj::text(manual_event_tag(row.id));
        const tk::Obj text_y = y_object(t);
        interp.run(rectangle.set(4, y_object(y)).set(6, number(y + h)).set(14, tag));
        interp.run(description.set(4, text_y).set(8, row.description).set(14, tag));
        interp.run(length.set(4, text_y).set(8, tk::Obj::text(hours_text(d))).set(14, tag));
        if (h > 30 && has_visible_character(row.comment)) {
            comments.at(80, t + linespace + 5, width - 100)
                .option(comment_options.size() - 1, tag)
                .fit(row.comment, y + h - 5);
        }
    }
    return total;
}

std::optional<long long> draw_wrapped_and_truncated_text(tk::Interp& interp, const std::string& canvas, double x,
                                                         double y, const std::string& text, double max_width,
                                                         double max_bottom_y, const std::vector<tk::Obj>& options) {
    return TextFitter(interp, canvas, options).at(x, y, max_width).fit(text, max_bottom_y);
}

}  // namespace dayweave
