#pragma once
// The message box Tk shows while it runs a loop of its own, seen and answered
// the way a user would: on X11 Tk builds it from its own widgets (a toplevel
// of class Dialog), on Windows it is the system's box, which Tk can't see.
// Both are looked at from a timer, which Tk keeps running inside the box.
#include <optional>
#include <string>

#include "tk/tk.hpp"

namespace dayweave::testing {

struct ShownMessageBox {
    std::string title;
    std::string message;
    // The Tk toplevel it stands over, "" for none.
    std::string owner;
    bool topmost = false;
};

// The box of this program on screen now, if there is one.
std::optional<ShownMessageBox> shown_message_box(tk::Interp& ui);

// Presses the button `button` ("ok", "yes", "no") of the box on screen;
// false when there is none.
bool answer_message_box(tk::Interp& ui, const std::string& button);

}  // namespace dayweave::testing
