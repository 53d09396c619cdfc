#pragma once
// The one seam for desktop operations. The X11 backend lives in x11/, a
// scriptable double for tests in fake_platform; a Win32 backend can sit
// beside them.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace dayweave {

// Failure kinds the sampler tells apart from every other failure.
class process_gone : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
class access_denied : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
class window_service_error : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// An operation the backend does not offer (yet).
class not_available : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

using WindowHandle = std::uint32_t;

struct ForegroundWindow {
    WindowHandle handle = 0;
    std::string title;  // UTF-8, possibly empty
};

// An application icon as the desktop hands it over: straight-alpha ARGB
// words, rows top-down. Owned by value, so releasing it is automatic.
struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

struct IconPair {
    std::optional<Icon> large;
    std::optional<Icon> small;
};

// A Tk toplevel as the platform sees it: its path name and the native id of
// its own window (on X11 the child of Tk's wrapper; 0 when unknown).
struct ToplevelWindow {
    std::string path;
    std::uint64_t native_id = 0;
    void* display = nullptr;  // Tk's display, for calls that must use it
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual std::optional<ForegroundWindow> get_foreground_window() = 0;
    virtual std::int64_t get_window_process_id(WindowHandle handle) = 0;
    virtual std::string get_process_executable(std::int64_t pid) = 0;
    virtual IconPair extract_first_icons(const std::string& path) = 0;
    // 32 x 32 pixels, 4 bytes each: blue, green, red, alpha; rows top-down.
    virtual std::vector<std::uint8_t> render_icon_32(const Icon& icon) = 0;
    // Best effort; never fails.
    virtual void enable_dark_title_bar(const ToplevelWindow& window) = 0;
    virtual void shell_open(const std::string& path) = 0;
    virtual std::string user_startup_folder() = 0;
    virtual void write_shortcut(const std::string& path, const std::string& target,
                                const std::string& arguments, const std::string& working_directory,
                                const std::string& description) = 0;
};

}  // namespace dayweave
