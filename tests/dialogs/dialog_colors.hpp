#pragma once
// The main window's colours as the opener hands them to a dialog. The one
// place the dialog tests and the benchmark take them from.
#include "app/dayweave_app.hpp"
#include "dialogs/base_dialog.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave::testing {

inline ColorSet main_window_colors() { return ColorSet{COLOR_BG, COLOR_CANVAS_BG, COLOR_FG, COLOR_MANUAL_BLOCK}; }

// The window-wide look the main window sets before any dialog opens.
inline void apply_main_window_styles(tk::Interp& ui) {
    ui.call({"ttk::style", "theme", "use", "clam"});
    ui.call({"ttk::style", "configure", ".", "-background", COLOR_BG, "-foreground", COLOR_FG, "-font", FONT_NORMAL});
    ui.call({"ttk::style", "configure", "TFrame", "-background", COLOR_BG});
    ui.call({"ttk::style", "configure", "TLabel", "-background", COLOR_BG, "-foreground", COLOR_FG});
}

}  // namespace dayweave::testing
