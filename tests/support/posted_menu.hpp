#pragma once
// Whether an event posts a Tk menu. On X11 a posted menu is a mapped Tk
// window and the event returns with it on screen; on Windows the system
// shows it and runs its own menu loop inside the event, until the menu is
// closed: it is looked for from a timer there (Tk keeps timers running in
// that loop) and closed once seen, as Escape would.
#include <functional>
#include <string>

#include "tk/tk.hpp"

namespace dayweave::testing {

// Runs `post` (the events that may post `menu`) and tells whether `menu`
// went on screen. The menu's entries stay for the caller to read and invoke.
bool posts_menu(tk::Interp& ui, const std::string& menu, const std::function<void()>& post);

}  // namespace dayweave::testing
