#pragma once
// A date field with a drop-down calendar: an entry showing dd.mm.yyyy, a
// button that opens a month view, and the virtual event <<DateEntrySelected>>
// on the widget when the user picks a day (or confirms a typed date).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tk/tk.hpp"

namespace dayweave::tk {

std::string format_date(std::chrono::year_month_day date);                // "07.03.2024"
std::optional<std::chrono::year_month_day> parse_date(const std::string& text);  // strict dd.mm.yyyy

class DateEntry {
public:
    // `entry_options` go to the entry (width, font, style). `today` marks the
    // current day in the calendar.
    DateEntry(Interp& interp, std::string path, const std::vector<Obj>& entry_options,
              std::function<std::chrono::year_month_day()> today);
    DateEntry(const DateEntry&) = delete;
    DateEntry& operator=(const DateEntry&) = delete;

    const std::string& path() const { return path_; }
    std::string entry() const { return path_ + ".e"; }

    void set_date(std::chrono::year_month_day date);
    // The date the field shows; nothing while its text is no valid date.
    std::optional<std::chrono::year_month_day> get_date() const;

    // Open: the pointer grab goes to the field until the calendar closes (a
    // day picked, its button, Escape, a press elsewhere in the program, or
    // the window hidden).
    void open_calendar();
    void close_calendar();
    bool calendar_open() const;
    void show_month(std::chrono::year_month month);
    std::chrono::year_month shown_month() const { return month_; }
    // Path of the calendar button of a day of the shown month.
    std::string day_button(unsigned day) const;
    std::string calendar() const { return path_ + ".cal"; }
    std::string next_month_button() const { return path_ + ".cal.head.next"; }
    std::string previous_month_button() const { return path_ + ".cal.head.prev"; }
    std::string month_label() const { return path_ + ".cal.head.title"; }

private:
    // Keeps the command for the life of the field and gives its name.
    std::string own(Command command);
    void give_initial_font(const std::vector<Obj>& entry_options);
    void build_calendar();
    void pick(int cell);
    void confirm_typed();

    Interp& interp_;
    std::string path_;
    std::string variable_;
    std::function<std::chrono::year_month_day()> today_;
    std::chrono::year_month_day date_;
    std::chrono::year_month month_;
    std::vector<std::chrono::year_month_day> cells_;  // the 42 days the grid shows
    bool built_ = false;
    bool open_ = false;
    // Last: the field's callbacks go first when it is destroyed.
    std::vector<Command> commands_;
};

}  // namespace dayweave::tk
