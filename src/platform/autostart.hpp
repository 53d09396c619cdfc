#pragma once
// Starting with the session: whether the user's autostart entry is there, and
// switching it. Only the settings dialog asks; the entry's name, place and
// format are the desktop backend's.
#include <string>

namespace dayweave {
class Platform;
}

namespace dayweave::autostart {

// The platform's autostart entry is its own state: whatever lies at its
// place, put there by us or by hand, means "enabled". Called on the GUI thread.
inline constexpr const char* AUTOSTART_DESCRIPTION = "Startet den Dayweave automatisch.";

// Where the entry lies, worked out anew each time.
std::string _get_shortcut_path(Platform& platform);
bool is_autostart_enabled(Platform& platform);
// Enabling writes the entry for the running executable, started in the
// current working directory; an entry already there is left as it is. A
// failure to write reaches the caller. Disabling removes a file, a link or an
// empty folder; a folder with content stays and the failure reaches the
// caller; any other refused removal is only a printed line. Either way the
// entry stays and still counts as enabled.
void set_autostart(Platform& platform, bool enable);

}  // namespace dayweave::autostart
