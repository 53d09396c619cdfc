#pragma once
// The freedesktop side of the Linux backend: opening files in their default
// application, the autostart folder and desktop entries.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace dayweave {

// Opens files and folders the way a double-click does: GIO's default
// handler, or xdg-open when GIO knows no application for the file.
class DefaultOpener {
public:
    // `xdg_open_wait_ms`: how long open waits for xdg-open to report a
    // failure before it counts as started.
    explicit DefaultOpener(int xdg_open_wait_ms = 2000) : xdg_open_wait_ms_(xdg_open_wait_ms) {}

    // Returns once the handler is started. Throws std::runtime_error with a
    // text for the user: a missing file, no application, a failed start.
    void open(const std::string& path);

private:
    void open_with_xdg_open(const std::string& uri, const std::string& why_not_gio);
    void reap_finished();

    int xdg_open_wait_ms_;

    // xdg-open may run the application in its own foreground; those still
    // running when open returned are reaped on later calls.
    std::vector<pid_t> running_;
    std::mutex mutex_;
};

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when the variable is
// unset or not absolute; home from $HOME, else the password database.
std::string autostart_folder();

// One word of an Exec= value: quoted when empty or holding a reserved
// character, with "%" doubled; the value's general escapes come on top.
std::string quote_exec_word(const std::string& word);
// The general escapes of a desktop-entry value: backslash, newline, tab,
// carriage return, and a leading space.
std::string escape_entry_value(const std::string& value);

// The name of the autostart entry in autostart_folder().
inline constexpr const char* AUTOSTART_ENTRY_NAME = "Dayweave.desktop";

// The text of a desktop entry that runs `program` with the words of
// `arguments` in `working_directory` (left out when empty).
std::string desktop_entry_text(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& working_directory, const std::string& description);

// Writes `text` to a temporary file beside `path` and renames it into place,
// creating the folder when it is missing. Throws std::system_error naming the path.
void replace_file(const std::string& path, const std::string& text);

}  // namespace dayweave
