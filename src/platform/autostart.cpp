#include "platform/autostart.hpp"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "common/diag.hpp"
#include "common/fs_path.hpp"
#include "platform/os.hpp"
#include "platform/platform.hpp"

namespace dayweave::autostart {

namespace fs = std::filesystem;

std::string _get_shortcut_path(Platform& platform) { return platform.autostart_entry()->place(); }

bool is_autostart_enabled(Platform& platform) { return platform.autostart_entry()->exists(); }

void set_autostart(Platform& platform, bool enable) {
    const std::unique_ptr<AutostartEntry> entry = platform.autostart_entry();
    if (enable) {
        if (entry->exists()) return;
        std::string program;
        try {
            program = os::executable_path();
        } catch (const std::system_error&) {
            throw std::runtime_error("Der Pfad des laufenden Programms ist unbekannt");
        }
        entry->write(program, utf8_path(fs::current_path()), AUTOSTART_DESCRIPTION);
        diag("Autostart aktiviert.");
        return;
    }
    if (!entry->exists()) return;
    const std::error_code ec = entry->remove();
    // A folder with something in it is nothing this program wrote: the user
    // must hear that it stays, not that the choice was saved.
    if (ec == std::errc::directory_not_empty)
        throw std::runtime_error("An der Stelle des Autostart-Eintrags liegt ein Ordner mit Inhalt, er bleibt: " +
                                 entry->place());
    if (ec) diag("Fehler beim Deaktivieren des Autostarts: " + ec.message());
    else diag("Autostart deaktiviert.");
}

}  // namespace dayweave::autostart
