#pragma once
// The program's icon ("icon.ico") on a toplevel, and the toplevel as the
// platform sees it, for the main window and every dialog alike.
#include <string>

#include "platform/platform.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// Gives `window` every image of the icon file (the window manager picks its
// size); `for_all_toplevels` makes it the default of windows made later too.
// Decoded by our own image code, so no Tk extension stays loaded for it.
// Throws std::exception when the file is missing or unusable; the caller
// prints its own line.
void set_window_icon(tk::Interp& ui, const std::string& window, bool for_all_toplevels);

// The toplevel at Tk path `window` for the platform: the path and Tk's own
// window of it (the platform finds the wrapper the window manager sees).
// Throws when Tk gives no window id.
ToplevelWindow toplevel_window(tk::Interp& ui, const std::string& window);

}  // namespace dayweave
