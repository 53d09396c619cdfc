#include "timeline/manual_column.hpp"

#include <algorithm>
#include <cmath>

#include "common/theme.hpp"
#include "common/utf8.hpp"
#include "timeline/auto_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

// A canvas position as Tcl takes it best: whole numbers, which stored
// whole minutes always give, as integers, whose text is quick to make.
tk::Obj coordinate(double v) {
    if (std::abs(v) < 1e15) {
        const auto whole = static_cast<long long>(v);
        if (static_cast<double>(whole) == v) return tk::Obj::integer(whole);
    }
    return tk::Obj::real(v);
}

}  // namespace

std::string manual_event_tag(std::int64_t id) { return MANUAL_EVENT_TAG_PREFIX + std::to_string(id); }

std::string day_total_text(double minutes) { return "(" + hours_text(minutes) + ")"; }

const char* unsettled_label(EntryState state) {
    switch (state) {
        case EntryState::pending: return PENDING_LABEL;
        case EntryState::deleting: return DELETING_LABEL;
        case EntryState::confirmed: break;
    }
    return nullptr;
}

namespace {

// The calls of the wrap-and-shorten loop for one canvas, prepared once: a
// column fits all its comments with them, changing only position, width and
// text, and what `options` leave to Words of the caller.
class TextFitter {
public:
    TextFitter(tk::Interp& interp, const tk::Obj& canvas, const std::vector<tk::Arg>& options)
        : interp_(interp), canvas_(canvas), create_(create_words(canvas, options)), bbox_{canvas, "bbox", item_} {}

    // Sets a Word the options hold, for the next texts.
    TextFitter& set(const tk::Word& word, const tk::Obj& value) {
        create_.set(word, value);
        return *this;
    }
    std::optional<long long> fit(double x, double y, const std::string& text, double max_width, double max_bottom_y);

private:
    std::vector<tk::Arg> create_words(const tk::Obj& canvas, const std::vector<tk::Arg>& options) {
        std::vector<tk::Arg> words{canvas, "create", "text", x_, y_, "-text", text_, "-width", width_};
        words.insert(words.end(), options.begin(), options.end());
        return words;
    }
    long long create(std::string_view shown) {
        return interp_.call(create_.set(text_, tk::Obj::text(shown))).to_int(interp_.raw());
    }
    void remove(long long item) { interp_.call({canvas_, "delete", item}); }

    tk::Interp& interp_;
    const tk::Obj canvas_;
    tk::Word x_, y_, text_, width_, item_;  // before the calls that hold them
    tk::Call create_;
    tk::Call bbox_;
};

// The texts the shortening tries after the whole text, as lengths in
// characters of the kept front of `chars`, each tried with "..." after it,
// longest first. Each step drops a trailing "..." and one character more,
// cuts at the last blank or, without one, drops five characters; an empty
// rest ends the list (the text is then just "..."). Linear in the length:
// the last blank before each place is looked up, not searched.
std::vector<std::size_t> shortened_lengths(const std::u32string& chars) {
    std::vector<std::size_t> last_blank(chars.size() + 1, std::u32string::npos);  // before each place
    for (std::size_t i = 0; i < chars.size(); ++i) last_blank[i + 1] = chars[i] == U' ' ? i : last_blank[i];
    auto cut = [&](std::size_t kept) {
        const std::size_t blank = last_blank[kept];
        return blank != std::u32string::npos ? blank : (kept >= 5 ? kept - 5 : 0);
    };
    std::vector<std::size_t> lengths;
    // The whole text loses its own trailing "..." first, as every later trial loses the one it was given.
    const std::size_t n = chars.size();
    const bool dotted = n >= 3 && chars.compare(n - 3, 3, U"...") == 0;
    for (std::size_t kept = cut(dotted ? (n >= 4 ? n - 4 : 0) : n); kept > 0; kept = cut(kept - 1))
        lengths.push_back(kept);
    return lengths;
}

std::optional<long long> TextFitter::fit(double x, double y, const std::string& text, double max_width,
                                         double max_bottom_y) {
    create_.set(x_, coordinate(x)).set(y_, coordinate(y)).set(width_, coordinate(max_width));
    // The bottom of a trial, or nothing (the trial deleted) when the canvas
    // reports no box for it.
    auto bottom = [&](long long item) -> std::optional<double> {
        const std::vector<tk::Obj> box = interp_.call(bbox_.set(item_, tk::Obj::integer(item))).elements(interp_.raw());
        if (box.size() < 4) {
            remove(item);
            return std::nullopt;
        }
        return box[3].to_double(interp_.raw());
    };
    // Most texts fit at once: they are tried as they are, and taken apart
    // into characters only when they must be shortened.
    const long long whole = create(text);
    const std::optional<double> whole_bottom = bottom(whole);
    if (!whole_bottom) return std::nullopt;
    if (*whole_bottom <= max_bottom_y) return whole;
    remove(whole);
    // A longer trial never takes fewer lines than a shorter one, so the first
    // trial that fits, which is what shortening one step at a time finds, is
    // found by doubling the step until a trial fits and then halving: a text
    // that needs a step or two costs what it did, a long one a few dozen
    // trials instead of one per step.
    const std::u32string chars = utf8_to_u32(text);
    const std::vector<std::size_t> lengths = shortened_lengths(chars);
    const std::size_t last = lengths.size();  // trials are numbered from 1; past the last one: just "..."
    std::size_t too_long = 0, fits = last + 1;
    long long fitting = 0;
    while (fits - too_long > 1) {
        const bool found = fits <= last;
        const std::size_t k = found ? too_long + (fits - too_long) / 2 : std::min(last, too_long == 0 ? 1 : 2 * too_long);
        const long long item = create(u32_to_utf8(chars.substr(0, lengths[k - 1])) + "...");
        const std::optional<double> b = bottom(item);
        if (!b) {
            if (found) remove(fitting);
            return std::nullopt;
        }
        if (*b <= max_bottom_y) {
            if (found) remove(fitting);
            fits = k;
            fitting = item;
        } else {
            remove(item);
            too_long = k;
        }
    }
    return fits <= last ? fitting : create("...");
}

}  // namespace

double draw_manual_column(tk::Interp& interp, const std::string& canvas, int width,
                          const std::vector<ManualEvent>& rows, int linespace) {
    // The path as one object: Tcl finds the widget command once per drawing.
    const tk::Obj c = tk::Obj::text(canvas);
    const int right = width - BLOCK_RIGHT_MARGIN;
    const int length_right = width - LENGTH_RIGHT_MARGIN;
    const int comment_width = width - COMMENT_RIGHT_MARGIN;
    tk::Word top, bottom, text_top, description, length, tag, stipple;
    // The outline is one pixel wide: Tk's default, so not passed.
    tk::Call rectangle{c,         "create",           "rectangle", BLOCK_LEFT,  top,
                       right,     bottom,             "-fill",     COLOR_MANUAL_BLOCK,
                       "-outline", COLOR_GRID_LINE,   "-activefill", COLOR_MANUAL_BLOCK_ACTIVE,
                       "-stipple", stipple,           "-tags",     tag};
    const tk::Obj solid = tk::Obj::text("");
    const tk::Obj hatched = tk::Obj::text(tk::hatch_bitmap(interp));
    tk::Call description_text{c,     "create",  "text",     TEXT_LEFT, text_top,         "-anchor", "nw", "-text",
                              description, "-font", FONT_BOLD, "-fill",  COLOR_BLOCK_TEXT, "-tags",   tag};
    tk::Call length_text{c,      "create",  "text",     length_right, text_top,         "-anchor", "ne", "-text",
                         length, "-font",   FONT_BOLD, "-fill",       COLOR_BLOCK_TEXT, "-tags",   tag};
    TextFitter comments(interp, c,
                        {"-anchor", "nw", "-justify", "left", "-font", FONT_BOLD, "-fill", COLOR_BLOCK_TEXT, "-tags", tag});
    double total = 0;
    for (const ManualEvent& row : rows) {
        const double minutes = seconds_between(row.start_time, row.end_time) / 60.0;
        total += minutes;
        const int y = time_to_y(row.start_time);
        const double y_bottom = y + minutes * PIXELS_PER_MINUTE;
        const int y_text = y + TEXT_INSET;
        const tk::Obj entry_tag = tk::Obj::text(manual_event_tag(row.id));
        const tk::Obj text_y = tk::Obj::integer(y_text);
        const char* unsettled = unsettled_label(row.state);
        interp.run(rectangle.set(top, y)
                       .set(bottom, coordinate(y_bottom))
                       .set(stipple, unsettled ? hatched : solid)
                       .set(tag, entry_tag));
        interp.run(description_text.set(text_top, text_y)
                       .set(description, unsettled ? std::string(unsettled) + ": " + row.description : row.description)
                       .set(tag, entry_tag));
        interp.run(length_text.set(text_top, text_y).set(length, hours_text(minutes)).set(tag, entry_tag));
        if (y_bottom - y > COMMENT_MIN_HEIGHT && !trim_white_space(row.comment).empty()) {
            comments.set(tag, entry_tag)
                .fit(TEXT_LEFT, y_text + linespace + COMMENT_GAP, row.comment, comment_width, y_bottom - TEXT_INSET);
        }
    }
    return total;
}

std::optional<long long> draw_wrapped_and_truncated_text(tk::Interp& interp, const std::string& canvas, double x,
                                                         double y, const std::string& text, double max_width,
                                                         double max_bottom_y, const std::vector<tk::Obj>& options) {
    return TextFitter(interp, tk::Obj::text(canvas), std::vector<tk::Arg>(options.begin(), options.end()))
        .fit(x, y, text, max_width, max_bottom_y);
}

}  // namespace dayweave
