#pragma once
// A desktop for the GUI tests of one process, and whether its keyboard goes
// into a given toplevel. On X11 each test process gets an X server of its own,
// since tests in parallel would otherwise take the keyboard focus from each
// other; Windows has one desktop per session, so there the tests that show
// windows run one at a time.
#include <string>

#include "support/test_support.hpp"
#include "tk/tk.hpp"

namespace dayweave::testing {

// Points DISPLAY at an X server that only this process uses, started on the
// first call; the server ends by itself when the process has gone. Windows:
// nothing to point at, the session's desktop serves.
class PrivateDisplay {
public:
    PrivateDisplay();  // DISPLAY as it was once the object goes
    static const std::string& name();

private:
    ScopedEnv display_;
};

// Whether the system sends the keyboard into the toplevel `window` (Tk names
// its focus before the system has moved it, and keys pressed in between
// would go nowhere).
bool keyboard_in(tk::Interp& ui, const std::string& window);

}  // namespace dayweave::testing
