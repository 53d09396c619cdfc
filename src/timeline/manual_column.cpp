#include "timeline/manual_column.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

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
        : interp_(interp), canvas_(canvas), create_(create_words(canvas, options)), bbox_{canvas, "bbox", item_} {
        for (std::size_t i = 0; i + 1 < options.size(); ++i)
            if (options[i].obj() && options[i].obj().str() == "-font" && options[i + 1].obj())
                font_ = options[i + 1].obj();
        if (!font_) font_ = tk::Obj::text("TkDefaultFont");  // a canvas text's own default
    }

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
    // The item's box as left, top, right, bottom, or nothing when the canvas
    // reports none.
    std::optional<std::array<double, 4>> box(long long item) {
        const std::vector<tk::Obj> b = interp_.call(bbox_.set(item_, tk::Obj::integer(item))).elements(interp_.raw());
        if (b.size() < 4) return std::nullopt;
        return std::array<double, 4>{b[0].to_double(interp_.raw()), b[1].to_double(interp_.raw()),
                                     b[2].to_double(interp_.raw()), b[3].to_double(interp_.raw())};
    }
    // The index, in the toolkit's characters, of the character of `item` nearest to (x, y).
    std::size_t index_at(long long item, double x, double y) {
        const std::string point = "@" + std::to_string(static_cast<long long>(std::floor(x))) + "," +
                                  std::to_string(static_cast<long long>(std::floor(y)));
        return static_cast<std::size_t>(interp_.call({canvas_, "index", item, point}).to_int(interp_.raw()));
    }
    double measure(std::string_view shown) {
        return interp_.call_double({"font", "measure", font_, "-displayof", canvas_, tk::Obj::text(shown)});
    }
    // The font's line spacing and a width no character of it is narrower
    // than, but for those that take no room: made once per column, when a
    // text first needs them.
    void learn_font() {
        if (linespace_ > 0) return;
        // Held while the fitter lives: a font no item uses is opened anew
        // for every question asked of it.
        font_name_ = font_.str();
        held_font_.emplace(interp_, canvas_.str(), std::vector<const char*>{},
                           std::vector<const char*>{font_name_.c_str()});
        linespace_ =
            std::max(1.0, interp_.call_double({"font", "metrics", font_, "-displayof", canvas_, "-linespace"}));
        narrowest_ = measure(" ");
        for (const char* narrow : {".", "'", "i", "l", "|", "!", ",", ":"})
            narrowest_ = std::min(narrowest_, measure(narrow));
        narrowest_ = std::max(1.0, narrowest_);
    }
    // Searches trials too_long + 1 .. last of `lengths` (1-based; past the
    // last: just "...") for the first that fits, one layout per probe.
    std::optional<long long> search(const std::u32string& chars, const std::vector<std::size_t>& lengths,
                                    std::size_t too_long, double max_bottom_y);

    tk::Interp& interp_;
    const tk::Obj canvas_;
    tk::Word x_, y_, text_, width_, item_;  // before the calls that hold them
    tk::Call create_;
    tk::Call bbox_;
    tk::Obj font_;
    std::string font_name_;
    std::optional<tk::HeldLook> held_font_;
    double linespace_ = 0, narrowest_ = 1;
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

std::string trial_text(const std::u32string& chars, std::size_t kept) {
    return u32_to_utf8(std::u32string_view(chars).substr(0, kept)) + "...";
}

std::optional<long long> TextFitter::search(const std::u32string& chars, const std::vector<std::size_t>& lengths,
                                            std::size_t too_long, double max_bottom_y) {
    // A longer trial never takes fewer lines than a shorter one, so the first
    // trial that fits is found by doubling the step until a trial fits and
    // then halving.
    const std::size_t last = lengths.size();
    std::size_t fits = last + 1;
    long long fitting = 0;
    const std::size_t first = too_long;
    while (fits - too_long > 1) {
        const bool found = fits <= last;
        // Doubling the distance from the last trial known to be too long.
        const std::size_t k = found ? too_long + (fits - too_long) / 2
                                    : std::min(last, too_long == first ? too_long + 1 : 2 * too_long - first);
        const long long item = create(trial_text(chars, lengths[k - 1]));
        const std::optional<std::array<double, 4>> b = box(item);
        if (!b) {
            remove(item);
            if (found) remove(fitting);
            return std::nullopt;
        }
        if ((*b)[3] <= max_bottom_y) {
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

std::optional<long long> TextFitter::fit(double x, double y, const std::string& text, double max_width,
                                         double max_bottom_y) {
    create_.set(x_, coordinate(x)).set(y_, coordinate(y)).set(width_, coordinate(max_width));
    // Most texts fit at once: they are tried as they are, and taken apart
    // into characters only when they must be shortened. A text longer than
    // the box could ever show is first cut to what could: laying out the
    // rest would only be thrown away. The cut keeps two lines more than the
    // box holds, so that the lines the box does show break as in the whole.
    std::u32string chars;
    std::size_t cut = 0;  // characters of `chars` laid out; 0: the whole text as it is
    if (text.size() > 256) {
        learn_font();
        const double lines = std::max(0.0, std::floor((max_bottom_y - y) / linespace_)) + 2;
        const double per_line = std::floor(std::max(1.0, max_width) / narrowest_) + 2;
        chars = utf8_to_u32(text);
        // A run of blanks counts as one character: the blanks a line breaks
        // at are all taken along with it, however many.
        const double room = lines * per_line;
        double taken = 0;
        for (std::size_t i = 0; i < chars.size() && cut == 0; ++i) {
            if (chars[i] != U' ' || i == 0 || chars[i - 1] != U' ') ++taken;
            if (taken > room) cut = i;
        }
    }
    long long item = 0;
    std::optional<std::array<double, 4>> b;
    for (;;) {
        item = create(cut ? u32_to_utf8(std::u32string_view(chars).substr(0, cut)) : text);
        b = box(item);
        if (cut == 0) {
            if (!b) {
                remove(item);
                return std::nullopt;
            }
            if ((*b)[3] <= max_bottom_y) return item;
            break;
        }
        learn_font();
        // Characters that take no room (or many blanks) can put more on a
        // line than the cut allowed for: then more of the text is laid out.
        if (b && (*b)[3] > max_bottom_y) {
            const double lines_laid_out = ((*b)[3] - (*b)[1]) / linespace_;
            if (lines_laid_out + 0.5 >= std::floor((max_bottom_y - (*b)[1]) / linespace_) + 2) break;
        }
        remove(item);
        cut = cut > chars.size() / 4 ? 0 : cut * 4;
    }
    if (chars.empty()) chars = utf8_to_u32(text);
    const std::vector<std::size_t> lengths = shortened_lengths(chars);
    learn_font();
    const double top = (*b)[1];
    // The first trial that fits is found from this one layout: the trials
    // that reach the first line below the box do not fit (their lines up to
    // it break as here), and of the others the longest whose last line,
    // "..." included, still fits the wrap width is the one. Only a text laid
    // out from its top allows this; other anchors are searched.
    if (std::abs(top - y) > 0.5) {
        remove(item);
        return search(chars, lengths, 0, max_bottom_y);
    }
    const auto rows = static_cast<std::size_t>(std::max(0.0, std::floor((max_bottom_y - top) / linespace_)));
    // Where each line that fits begins, and the first below the box, in the
    // toolkit's characters, which count a character beyond U+FFFF as two.
    std::vector<std::size_t> line_starts;
    for (std::size_t row = 0; row <= rows; ++row)
        line_starts.push_back(index_at(item, (*b)[0] - 1, top + (static_cast<double>(row) + 0.5) * linespace_));
    remove(item);
    if (rows == 0) return create("...");  // no trial has room for its first line
    std::vector<std::size_t> units(chars.size() + 1, 0);  // the toolkit's index before each character
    for (std::size_t i = 0; i < chars.size(); ++i) units[i + 1] = units[i] + (chars[i] > 0xFFFF ? 2 : 1);
    const std::size_t below = line_starts[rows];
    const auto wrap = static_cast<double>(static_cast<long long>(max_width + 0.5));
    std::size_t k = 1;
    for (; k <= lengths.size(); ++k) {
        const std::size_t kept = lengths[k - 1];
        const std::size_t end = units[kept];  // the toolkit's index after the kept characters
        if (end > below) continue;
        const auto after_row = std::upper_bound(line_starts.begin(), line_starts.end(), end - 1);
        const auto row = static_cast<std::size_t>(after_row - line_starts.begin()) - 1;
        if (row + 1 < rows) break;  // should "..." move on, it finds a line still in the box
        const std::size_t from =
            static_cast<std::size_t>(std::lower_bound(units.begin(), units.end(), line_starts[row]) - units.begin());
        const std::u32string_view last_line = std::u32string_view(chars).substr(from, kept - from);
        if (last_line.find_first_of(U"\t\n\r") != std::u32string_view::npos) break;  // laid out as it comes
        if (measure(u32_to_utf8(last_line) + "...") <= wrap) break;
    }
    if (k > lengths.size()) return create("...");
    const long long trial = create(trial_text(chars, lengths[k - 1]));
    const std::optional<std::array<double, 4>> tb = box(trial);
    if (tb && (*tb)[3] <= max_bottom_y) return trial;
    remove(trial);
    if (!tb) return std::nullopt;
    // Not as foreseen (a word wider than a line, a tab): the shorter ones are searched.
    return search(chars, lengths, k, max_bottom_y);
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
    // Asked for only when an unsettled entry is drawn: the first bitmap a
    // thread defines makes Tk set up its bitmap table, which costs about a
    // quarter of a megabyte of heap for good, and most days never show one.
    std::optional<tk::Obj> hatched;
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
        if (unsettled && !hatched) hatched = tk::Obj::text(tk::hatch_bitmap(interp));
        interp.run(rectangle.set(top, y)
                       .set(bottom, coordinate(y_bottom))
                       .set(stipple, unsettled ? *hatched : solid)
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
