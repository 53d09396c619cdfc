#pragma once
// The main window's contents: theme and styles, the navigation bar, the two
// timelines with their headings, the shared scrollbar and the bindings.
#include <memory>
#include <string>
#include <vector>

#include "dialogs/base_dialog.hpp"
#include "timeline/day_view.hpp"
#include "tk/date_entry.hpp"
#include "tk/tk.hpp"

namespace dayweave {

class DayweaveApp;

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

// The main window's colours, as its dialogs are given them.
ColorSet main_window_colors();

// Builds the window's contents in app.root, their callbacks calling app's
// handlers; `app` must outlive what it gives back. GUI thread.
MainWindow build_main_window(DayweaveApp& app);

}  // namespace dayweave
