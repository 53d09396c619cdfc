#pragma once
// The main window's contents: theme and styles, the navigation bar, the two
// timelines with their headings, the shared scrollbar and the bindings.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base_dialog.hpp"
#include "timeline/day_view.hpp"
#include "tk/date_entry.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// What build_main_window made: the widgets the application (and its tests)
// address, and the callbacks behind the window's buttons and bindings. New
// widgets and handlers join here.
struct MainWindow {
    std::string canvas_auto;        // widget path names
    std::string canvas_manual;
    std::string total_manual_time;  // name of the day-total text variable
    std::string date_entry;
    std::string week_button;    // "Woche": pressed (state "selected") while the week shows
    std::string day_frame;      // the two timelines with their headings and scrollbar
    std::string week_frame;     // in their place while the week shows: "Exportieren…" and the week
    std::string week_canvas;
    std::string export_button;
    std::string delete_manual_event;  // command: delete_manual_event <id>
    std::unique_ptr<tk::DateEntry> date_field;  // the widget behind date_entry
    // The window's callbacks: deleted with the window, so none outlives the
    // application it calls into.
    std::vector<tk::Command> commands;
    ShownLook shown;  // what the canvases show beyond their grids, for the next redraw

    DayCanvases canvases() const { return {canvas_auto, canvas_manual, total_manual_time}; }
    // Keeps a callback for the life of the window; gives its name.
    std::string own(tk::Command command);
};

// What the window's buttons and bindings do; the owner fills them all.
struct MainWindowCallbacks {
    std::function<void()> on_previous;       // "<" and Alt+Left
    std::function<void()> on_next;           // ">" and Alt+Right
    std::function<void()> on_today;          // "Heute" and Alt+Home
    std::function<void()> on_week;           // "Woche"
    std::function<void()> on_settings;       // the gear button
    std::function<void()> on_export_week;    // "Exportieren…"
    std::function<void(double x, double y)> on_week_click;  // release on the week, window position
    std::function<void()> on_resize;         // the main window's <Configure>
    std::function<void(int button, double delta)> on_mousewheel;  // button 4/5 or the wheel's delta
    std::function<void()> on_date_selected;  // a day picked in the calendar
    std::function<std::chrono::year_month_day()> today;  // marked in the calendar
};

// The main window's colours, as its dialogs are given them.
ColorSet main_window_colors();

// Builds the window's contents in `ui`'s main window; its buttons and
// bindings call `callbacks`, which live as long as what it gives back. The
// pointer input of the two timelines is bound by their owner. GUI thread.
MainWindow build_main_window(tk::Interp& ui, MainWindowCallbacks callbacks);

}  // namespace dayweave
