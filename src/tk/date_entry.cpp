#include "tk/date_entry.hpp"

#include <cstdint>
#include <cstdio>

#include "common/theme.hpp"

namespace dayweave::tk {
namespace {

using namespace std::chrono;

const char* const MONTH_NAMES[] = {"Januar", "Februar", "März",     "April",   "Mai",      "Juni",
                                   "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
const char* const WEEKDAYS[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

constexpr const char* CAL_BG = COLOR_BG;
constexpr const char* CAL_FG = COLOR_FG;
constexpr const char* CAL_OTHER_MONTH = COLOR_OTHER_MONTH;
constexpr const char* CAL_TODAY = COLOR_MANUAL_BLOCK;

}  // namespace

std::string format_date(year_month_day date) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", unsigned(date.day()), unsigned(date.month()), int(date.year()));
    return buf;
}

std::optional<year_month_day> parse_date(const std::string& text) {
    if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
    for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(std::stoi(text.substr(0, 2)));
    unsigned m = static_cast<unsigned>(std::stoi(text.substr(3, 2)));
    int y = std::stoi(text.substr(6, 4));
    year_month_day date{year{y} / month{m} / day{d}};
    if (!date.ok()) return std::nullopt;
    return date;
}

// Tk sets up a new entry with its default font before it applies the given
// one, and the font library keeps a font it has once opened. The option
// database naming this very entry makes the given font the first one too.
void DateEntry::give_initial_font(const std::vector<Obj>& entry_options) {
    for (size_t i = 0; i + 1 < entry_options.size(); ++i) {
        if (entry_options[i].str() != "-font") continue;
        const std::string pattern = interp_.call_string({"winfo", "class", "."}) + entry() + ".font";
        interp_.call({"option", "add", pattern, entry_options[i + 1], "widgetDefault"});
        return;
    }
}

DateEntry::DateEntry(Interp& interp, std::string path, const std::vector<Obj>& entry_options,
                     std::function<year_month_day()> today)
    : interp_(interp), path_(std::move(path)), today_(std::move(today)) {
    date_ = today_();
    month_ = date_.year() / date_.month();
    variable_ = "::dayweave::date_entry" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
    interp_.call({"set", variable_, format_date(date_)});
    interp_.call({"ttk::frame", path_});
    std::vector<Obj> words{Obj::text("ttk::entry"), Obj::text(entry()), Obj::text("-textvariable"), Obj::text(variable_)};
    words.insert(words.end(), entry_options.begin(), entry_options.end());
    give_initial_font(entry_options);
    interp_.call(words);
    const std::string toggle =
        own(interp_.command([this](CallContext&) { calendar_open() ? close_calendar() : open_calendar(); }, "date_toggle"));
    interp_.call({"ttk::button", path_ + ".b", "-text", "\u25BE", "-width", CALENDAR_BUTTON_WIDTH, "-command", toggle});
    interp_.call({"pack", this->entry(), "-side", "left", "-fill", "x", "-expand", 1});
    interp_.call({"pack", path_ + ".b", "-side", "left"});
    const std::string confirm = own(interp_.command([this](CallContext&) { confirm_typed(); }, "date_confirm"));
    interp_.call({"bind", this->entry(), "<Return>", confirm});
    interp_.call({"bind", this->entry(), "<KP_Enter>", confirm});
    // Typing changes the day only with Return: a date typed and left, valid
    // or not, goes back to the day the view shows.
    const std::string focus_out =
        own(interp_.command([this](CallContext&) { interp_.call({"set", variable_, format_date(date_)}); },
                            "date_focus_out"));
    interp_.call({"bind", this->entry(), "<FocusOut>", focus_out});
    // While the calendar is open the field holds the pointer grab, so a press
    // anywhere else in the program reaches the field's frame; a press in the
    // entry comes here too. Either closes the calendar.
    const std::string press_elsewhere = own(interp_.command(
        [this](CallContext&) {
            if (open_) close_calendar();
        },
        "date_press_elsewhere"));
    for (const char* press : {"<ButtonPress-1>", "<ButtonPress-2>", "<ButtonPress-3>"}) {
        interp_.call({"bind", path_, press, press_elsewhere});
        interp_.call({"bind", this->entry(), press, press_elsewhere});
    }
}

std::string DateEntry::own(Command command) {
    commands_.push_back(std::move(command));
    return commands_.back().name();
}

void DateEntry::set_date(year_month_day date) {
    date_ = date;
    month_ = date.year() / date.month();
    interp_.call({"set", variable_, format_date(date)});
    if (open_) show_month(month_);
}

std::optional<year_month_day> DateEntry::get_date() const {
    return parse_date(interp_.call({"set", variable_}).str());
}

void DateEntry::confirm_typed() {
    std::optional<year_month_day> typed = get_date();
    if (!typed) {
        interp_.call({"set", variable_, format_date(date_)});
        return;
    }
    date_ = *typed;
    interp_.call({"event", "generate", path_, "<<DateEntrySelected>>"});
}

void DateEntry::build_calendar() {
    const std::string cal = calendar();
    interp_.call({"toplevel", cal, "-background", CAL_BG, "-borderwidth", CALENDAR_BORDER, "-relief", "solid"});
    interp_.call({"wm", "withdraw", cal});
    interp_.call({"wm", "overrideredirect", cal, 1});
    interp_.call({"wm", "transient", cal, interp_.call_string({"winfo", "toplevel", path_})});
    const std::string head = cal + ".head";
    interp_.call({"frame", head, "-background", CAL_BG});
    auto step = [this](int months) {
        return own(interp_.command(
            [this, months](CallContext&) { show_month(month_ + std::chrono::months{months}); }, "date_month"));
    };
    interp_.call({"button", previous_month_button(), "-text", "<", "-command", step(-1), "-relief", "flat",
                  "-background", CAL_BG, "-foreground", CAL_FG, "-highlightthickness", 0});
    interp_.call({"label", month_label(), "-background", CAL_BG, "-foreground", CAL_FG, "-width", CALENDAR_TITLE_WIDTH});
    interp_.call({"button", next_month_button(), "-text", ">", "-command", step(1), "-relief", "flat", "-background",
                  CAL_BG, "-foreground", CAL_FG, "-highlightthickness", 0});
    interp_.call({"pack", previous_month_button(), "-side", "left"});
    interp_.call({"pack", next_month_button(), "-side", "right"});
    interp_.call({"pack", month_label(), "-side", "left", "-expand", 1, "-fill", "x"});
    interp_.call({"grid", head, "-row", 0, "-column", 0, "-columnspan", 7, "-sticky", "ew"});
    for (int c = 0; c < 7; ++c) {
        std::string w = cal + ".wd" + std::to_string(c);
        interp_.call({"label", w, "-text", WEEKDAYS[c], "-background", CAL_BG, "-foreground", CAL_FG});
        interp_.call({"grid", w, "-row", 1, "-column", c});
    }
    for (int cell = 0; cell < 42; ++cell) {
        std::string w = cal + ".d" + std::to_string(cell);
        const std::string pick_day = own(interp_.command([this, cell](CallContext&) { pick(cell); }, "date_pick"));
        interp_.call({"button", w, "-width", CALENDAR_BUTTON_WIDTH, "-relief", "flat", "-background", CAL_BG,
                      "-highlightthickness", 0, "-command", pick_day});
        interp_.call({"grid", w, "-row", 2 + cell / 7, "-column", cell % 7});
    }
    const std::string close = own(interp_.command([this](CallContext&) { close_calendar(); }, "date_close"));
    interp_.call({"bind", cal, "<Escape>", close});
    // Tk hides a transient window with its master (the main window hidden to
    // the tray, or minimised) and may or may not show it again with it: the
    // calendar counts as closed from then on, and stays so.
    const std::string unmapped = own(interp_.command(
        [this, cal](CallContext& ctx) {
            if (ctx.arg(1) == cal && open_) close_calendar();
        },
        "date_unmapped"));
    interp_.call({"bind", cal, "<Unmap>", unmapped + " %W"});
    built_ = true;
}

void DateEntry::show_month(year_month month) {
    month_ = month;
    if (!built_) return;
    interp_.call({month_label(), "configure", "-text",
                  std::string(MONTH_NAMES[unsigned(month.month()) - 1]) + " " + std::to_string(int(month.year()))});
    // Weeks start on Monday; the grid begins with the Monday on or before the 1st.
    sys_days first{month / day{1}};
    weekday wd{first};
    int offset = static_cast<int>(wd.iso_encoding()) - 1;
    cells_.clear();
    const year_month_day today = today_();
    for (int cell = 0; cell < 42; ++cell) {
        year_month_day d{first + days{cell - offset}};
        cells_.push_back(d);
        bool in_month = d.month() == month.month() && d.year() == month.year();
        bool is_today = d == today;
        bool is_shown = d == date_;
        interp_.call({calendar() + ".d" + std::to_string(cell), "configure", "-text", std::to_string(unsigned(d.day())),
                      "-foreground", is_today ? CAL_TODAY : in_month ? CAL_FG : CAL_OTHER_MONTH, "-relief",
                      is_shown ? "sunken" : is_today ? "solid" : "flat"});
    }
}

std::string DateEntry::day_button(unsigned day_of_month) const {
    for (size_t cell = 0; cell < cells_.size(); ++cell)
        if (unsigned(cells_[cell].day()) == day_of_month && cells_[cell].month() == month_.month() &&
            cells_[cell].year() == month_.year())
            return calendar() + ".d" + std::to_string(cell);
    return {};
}

void DateEntry::open_calendar() {
    if (!built_) build_calendar();
    show_month(date_.year() / date_.month());
    interp_.call({"update", "idletasks"});
    long long x = interp_.call_int({"winfo", "rootx", entry()});
    long long y = interp_.call_int({"winfo", "rooty", entry()}) + interp_.call_int({"winfo", "height", entry()});
    interp_.call({"wm", "geometry", calendar(), "+" + std::to_string(x) + "+" + std::to_string(y)});
    interp_.call({"wm", "deiconify", calendar()});
    interp_.call({"raise", calendar()});
    interp_.call({"focus", "-force", calendar()});
    open_ = true;
    try {
        // The calendar is part of the field's tree: its own presses go on as usual.
        interp_.call({"grab", "set", path_});
    } catch (const TclError&) {
        // Not viewable, or another program grabs the pointer: the calendar
        // still closes by its button, Escape or a picked day.
    }
}

void DateEntry::close_calendar() {
    open_ = false;
    if (interp_.call_string({"grab", "current", path_}) == path_) interp_.call({"grab", "release", path_});
    // Also when Tk withdrew it with the main window: it would show it again with it.
    if (built_) interp_.call({"wm", "withdraw", calendar()});
}

bool DateEntry::calendar_open() const {
    return open_ && interp_.call_string({"wm", "state", calendar()}) == "normal";
}

void DateEntry::pick(int cell) {
    if (cell < 0 || static_cast<size_t>(cell) >= cells_.size()) return;
    set_date(cells_[static_cast<size_t>(cell)]);
    close_calendar();
    interp_.call({"event", "generate", path_, "<<DateEntrySelected>>"});
}

}  // namespace dayweave::tk
