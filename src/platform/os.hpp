#pragma once
// The operating system as the rest of the program needs it: files, folders,
// the home folder, the executable, local time, libraries loaded at run time,
// the end of the session. Every name crosses as UTF-8; each system's half
// (posix/, win32/) converts where it calls the system, so no file outside
// src/platform includes a system header.
//
// Failures: std::system_error carries the system's error (errno, or the
// Windows error mapped onto it) with the path in front of its text;
// std::runtime_error carries a German text for a refusal of this program's
// own (no regular file, too large). Any thread, unless said otherwise.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/local_time.hpp"

namespace dayweave::os {

// ---- The user and the program ---------------------------------------------

// The user's home folder: $HOME when it is set and not empty, else the
// password entry's. On Windows the profile folder: %USERPROFILE%, else
// FOLDERID_Profile; HOME is not asked there. Throws
// std::runtime_error "Kein Home-Verzeichnis gefunden" when neither is known.
std::string home_folder();

// The same folder, or nothing when neither is known.
std::optional<std::string> find_home_folder();

// Full path of the running executable (/proc/self/exe; Windows:
// GetModuleFileNameW). Throws std::system_error when the system can't say.
std::string executable_path();

// The running process's id, as the system numbers processes.
std::uint64_t process_id();

// The program's arguments, argv[0] first, as UTF-8. POSIX hands them over as
// the bytes they are (Linux names need not be UTF-8, and a name must reach
// the file it names); Windows reads them again from the wide command line
// (CommandLineToArgvW), since argv there is in the ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Standard output takes the bytes written as they are. Windows' C runtime
// would otherwise write each "\n" as "\r\n", and a CSV's "\r\n" as
// "\r\r\n"; POSIX writes bytes as they are anyway.
void binary_standard_output();

// ---- Local time ------------------------------------------------------------

using SystemTime = std::chrono::sys_time<std::chrono::microseconds>;

// The local wall-clock reading of an instant, by the zone's rules for that
// instant (localtime_r; Windows: localtime_s). Reads TZ. Throws
// std::runtime_error for an instant the C library can't convert.
LocalTime to_local_time(SystemTime instant);

// The current local wall-clock time.
LocalTime local_now();

// How far the local zone is ahead of UTC at the wall-clock time t, by the
// zone's rules for that date (summer time counts where t lies in it,
// whatever the date today); ISO 8601 times carry it. A time the clock skips
// when summer time begins gets the offset of the instant the C library takes
// for it. Reads TZ. Throws std::runtime_error when t has no instant.
std::chrono::seconds utc_offset_at(LocalTime t);

// ---- Reading files -----------------------------------------------------------

using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;

struct FileTimes {
    FileTime accessed;
    FileTime modified;
};

// An open regular file, read from the start. Move-only; closes itself.
class ReadFile {
public:
    ReadFile(ReadFile&& other) noexcept;
    ReadFile& operator=(ReadFile&& other) noexcept;
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;
    ~ReadFile();

    // Up to `size` further bytes into `buffer`; 0 at the end. Throws
    // std::system_error naming the path.
    std::size_t read(char* buffer, std::size_t size);

    // Size and times as they were when the file was opened.
    std::uint64_t size() const { return size_; }
    FileTimes times() const { return times_; }
    const std::string& path() const { return path_; }

private:
    friend ReadFile open_regular_file(const std::string& path, std::string_view subject);
    ReadFile(std::intptr_t handle, std::string path, std::uint64_t size, FileTimes times)
        : handle_(handle), path_(std::move(path)), size_(size), times_(times) {}

    std::intptr_t handle_;  // a descriptor, or a HANDLE; -1 once moved from
    std::string path_;
    std::uint64_t size_;
    FileTimes times_;
};

// Opens the file at `path` for reading without ever waiting: a folder, a
// FIFO or a device is refused before a byte is read, so a FIFO can't block
// the caller and a read that gives nothing never passes for an empty file.
// Throws std::system_error when it can't be opened, std::runtime_error
// "<path>: keine reguläre Datei", or with a `subject`
// "<subject> ist keine reguläre Datei: <path>".
ReadFile open_regular_file(const std::string& path, std::string_view subject = {});

// The whole content of the regular file at `path`, refused as
// open_regular_file refuses; `times`, when given, gets its times. A file
// larger than `max_bytes`, also one that grows past it while it is read, is
// refused with std::runtime_error "<path>: größer als N MB" (or
// "<subject> ist größer als N MB: <path>").
std::string read_regular_file(const std::string& path,
                              std::size_t max_bytes = std::numeric_limits<std::size_t>::max(),
                              std::string_view subject = {}, FileTimes* times = nullptr);

// ---- Writing files and folders -----------------------------------------------

// Creates the folder at `path` so that only the user may enter it (0700;
// Windows: the profile's own permissions, which it inherits), with any
// missing parents as the system makes folders. An existing folder is kept as
// it is. Throws std::system_error when it can't be made or something else is
// at the path.
void create_private_folder(const std::string& path);

// A folder of the user's own at `path` that others may read or enter (made
// before this program kept it private, or by hand) is closed to them (0700):
// its former rights as text ("0755") when they were changed, else nothing.
// A folder of someone else's is left as it is, and so is what can't be
// checked or changed: the operations that follow report it. Windows: the
// profile's permissions already keep others out, so always nothing.
std::optional<std::string> close_folder_to_others(const std::string& path);

// Writes a new file at `path` that only the user may read (0600; Windows:
// the folder's permissions), with `times` when given. Refuses to replace
// anything (std::system_error, EEXIST); a file it could not finish is removed,
// so that a later start never keeps half of one.
void write_private_file(const std::string& path, std::string_view content,
                        const std::optional<FileTimes>& times = std::nullopt);

// Writes `content` to the file at `path`: made when missing, with the rights
// the system gives new files, and replaced whole when there. Throws
// std::system_error naming the path.
void write_file(const std::string& path, std::string_view content);

// Copies the regular file `from` (read as read_regular_file reads) to a new
// private file `to`, with the access and modification times of `from`.
// Failures as read_regular_file and write_private_file.
void copy_file_with_times(const std::string& from, const std::string& to);

// Removes the file (or link) at `path`: true when one was there, false when
// nothing was. A folder is refused, never taken away. Throws
// std::system_error.
bool remove_file(const std::string& path);

// ---- Libraries loaded at run time ------------------------------------------------

// An opened library; it stays loaded for the life of the process.
using Library = void*;

// Loads the library `name` (libcurl.so.4; Windows: a DLL's name) and its
// dependencies. Nothing when it can't be loaded; the program goes on without.
std::optional<Library> load_library(const std::string& name);

// The address of the function `name` in `library`, or nullptr.
void* find_symbol(Library library, const char* name);

// ---- The end of the session ------------------------------------------------------

// Keeps the session's request to end (SIGTERM, SIGINT, SIGHUP) from ending
// the process at once: blocked in the calling thread and in every thread it
// starts afterwards, so call it first in main, before any thread (Tcl's
// notifier included). Until watch_session_end runs, the request waits.
// Windows: nothing to do (the request arrives as a message there).
void hold_session_end();

// Undoes hold_session_end for the calling thread: a request to end ends the
// process again at once, as it does a program that has nothing to tidy up.
void release_session_end();

// Starts one thread that waits for the session's requests to end (the held
// signals; Windows: WM_QUERYENDSESSION/WM_ENDSESSION and the console's
// close, logoff and shutdown events) and calls `on_end` on that thread for
// each. `on_end` hands the work to the GUI thread; it must not throw. The
// thread lives as long as the process.
void watch_session_end(std::function<void()> on_end);

}  // namespace dayweave::os
