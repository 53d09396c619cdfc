#pragma once
// The one seam for desktop operations. Every operation takes what it needs as
// arguments, so none depends on another having run first. make_platform picks
// the backend (x11/ now); the tests have a scriptable double of their own.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/rgba_image.hpp"

namespace dayweave {

// Failure kinds the sampler tells apart from every other failure.
class ProcessGoneError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
class AccessDeniedError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
class WindowServiceError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A native window as the backend names it (an X window id, an HWND); only
// the backend that handed it out knows what it means. 0 is no window.
using WindowHandle = std::uint64_t;

struct ForegroundWindow {
    WindowHandle handle = 0;
    std::string title;  // UTF-8, possibly empty
};

// A Tk toplevel as the platform sees it: its path name and the native id of
// its own window (`winfo id`; the window manager's frame is its parent).
struct ToplevelWindow {
    std::string path;
    WindowHandle native_id = 0;
};

// The entry that starts the program when the user logs in, kept where and in
// the form the desktop wants it. It is its own state: whatever lies at its
// place, put there by us or by hand, counts as present.
class AutostartEntry {
public:
    virtual ~AutostartEntry() = default;

    // Where it lies, for the user's messages: a file's path.
    virtual std::string place() const = 0;
    // True when anything is at its place, a dangling link included.
    virtual bool exists() = 0;
    // Creates or replaces it, so that the desktop starts `program` in
    // `working_directory`; `description` tells the user what it does.
    // Throws with a text.
    virtual void write(const std::string& program, const std::string& working_directory,
                       const std::string& description) = 0;
    // Removes a file, a link or an empty folder at its place and gives the
    // system's refusal, if any. A folder with content is nothing this program
    // wrote: it stays, refused with std::errc::directory_not_empty. Never throws.
    virtual std::error_code remove() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The window with the user's input, or nothing. Throws WindowServiceError
    // when the window system can't be asked.
    virtual std::optional<ForegroundWindow> get_foreground_window() = 0;
    // Throws ProcessGoneError when the window or its process is gone.
    virtual std::int64_t get_window_process_id(WindowHandle window) = 0;
    // Full path of the process's executable. Throws ProcessGoneError or
    // AccessDeniedError, or another failure for a process without a file.
    virtual std::string get_process_executable(std::int64_t pid) = 0;
    // An application's icon as 32 x 32 pixels, or nothing when it has none:
    // `exe` is its executable, `window` the window it was sampled with.
    // Backends read whichever of the two carries icons on their desktop.
    virtual std::optional<RgbaImage> app_icon_rgba32(const std::string& exe, WindowHandle window) = 0;
    // How long the user has given no input, keyboard or pointer, to any
    // program of the session; nothing when the system can't say. Never fails.
    virtual std::optional<std::chrono::milliseconds> idle_time() = 0;
    // Best effort; never fails.
    virtual void enable_dark_title_bar(const ToplevelWindow& window) = 0;
    // Tells the desktop that this process owns the window, so task bars and
    // docks match it to the program's launcher. Best effort; never fails.
    virtual void mark_window_owner(const ToplevelWindow& window) = 0;
    // Opens a folder or file in its default application, as a double-click
    // does; throws with a text for the user when that can't be done.
    virtual void shell_open(const std::string& path) = 0;
    // The current user's autostart entry, named and placed as this desktop
    // does it ("Dayweave.desktop" in the XDG autostart folder, "Dayweave.lnk"
    // in the Startup folder); its place is worked out anew by each call.
    // Throws with a text when the desktop has no place for one.
    virtual std::unique_ptr<AutostartEntry> autostart_entry() = 0;
};

// The backend DAYWEAVE_PLATFORM names (see platform_kind_from_environment):
// the desktop the program was built for unless it says "null". Throws
// std::runtime_error for a name it doesn't know.
std::unique_ptr<Platform> make_platform();
// The backend of the desktop the program was built for, whatever the
// environment says: for tests of that desktop itself.
std::unique_ptr<Platform> make_native_platform();

}  // namespace dayweave
