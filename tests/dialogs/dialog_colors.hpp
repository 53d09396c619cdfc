#pragma once
// The main window's look for the dialog tests and the benchmark: its colours
// (main_window_colors, from the application) and the styles it sets first.
#include "app/dayweave_app.hpp"
#include "dialogs/base_dialog.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave::testing {

// The window-wide look the main window sets before any dialog opens.
inline void apply_main_window_styles(tk::Interp& ui) {
    ui.call({"ttk::style", "theme", "use", "clam"});
    ui.call({"ttk::style", "configure", ".", "-background", COLOR_BG, "-foreground", COLOR_FG, "-font", FONT_NORMAL});
    ui.call({"ttk::style", "configure", "TFrame", "-background", COLOR_BG});
    ui.call({"ttk::style", "configure", "TLabel", "-background", COLOR_BG, "-foreground", COLOR_FG});
}

}  // namespace dayweave::testing
