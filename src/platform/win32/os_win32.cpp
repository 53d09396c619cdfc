// The OS layer on Windows: every name goes to the wide calls as UTF-16, and
// every Windows error leaves as the errno that stands for it.
#include "platform/win32/windows_api.hpp"
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fs_path.hpp"
#include "platform/os.hpp"
#include "platform/os_shared.hpp"
#include "platform/win32/session_end.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/win32_pure.hpp"

namespace dayweave::os {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using win32::throw_last_error;
using win32::throw_win32;
using win32::to_utf8;
using win32::wide_path;

FileTime file_time(const FILETIME& ft) {
    return win32::file_time_of_ticks((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME filetime_of(FileTime t) {
    const std::uint64_t ticks = win32::ticks_of_file_time(t);
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Writes all of `content`: 0, or the error that stopped it.
DWORD write_all(HANDLE h, std::string_view content) {
    for (std::size_t done = 0; done < content.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, content.data() + done, chunk, &written, nullptr)) return ::GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return 0;
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    size = ::GetEnvironmentVariableW(name, value.data(), size);
    if (size == 0 || size >= value.size()) return std::nullopt;  // changed in between
    value.resize(size);
    return value;
}

}  // namespace

// ---- The user and the program ---------------------------------------------------

std::string home_folder() {
    // The profile, which the system also names in USERPROFILE; a test names
    // a folder of its own there. HOME is not asked: shells of Unix tools set
    // it for their own use (Git's to the user's drive, say), and the data
    // folder must stay in the profile whichever shell started the program.
    if (std::optional<std::wstring> home = environment_variable(L"USERPROFILE"); home && !home->empty())
        return to_utf8(*home);
    PWSTR profile = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile);
    std::string folder = SUCCEEDED(hr) && profile ? to_utf8(profile) : std::string();
    ::CoTaskMemFree(profile);
    if (folder.empty()) throw std::runtime_error("Kein Home-Verzeichnis gefunden");
    return folder;
}

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

void binary_standard_output() {
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) throw_last_error("GetModuleFileNameW");
        // A full buffer may hold a cut name: try again with more room.
        if (n < buffer.size()) {
            buffer.resize(n);
            return to_utf8(buffer);
        }
        if (buffer.size() >= 32768) throw_win32(ERROR_INSUFFICIENT_BUFFER, "GetModuleFileNameW");
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (wide) {
        for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(wide[i]));
        ::LocalFree(wide);
        return arguments;
    }
    // Without the wide command line the ANSI one is all there is.
    for (int i = 0; i < argc && argv[i]; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

// ---- Local time ------------------------------------------------------------------

// The portable conversion (localtime_s here) lives with the local time itself.
LocalTime to_local_time(SystemTime instant) { return dayweave::to_local_time(instant); }

LocalTime local_now() { return dayweave::local_now(); }

seconds utc_offset_at(LocalTime t) { return dayweave::utc_offset_at(t); }

// ---- Reading ------------------------------------------------------------------------

ReadFile::ReadFile(ReadFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)), size_(other.size_),
      times_(other.times_) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(handle_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
        times_ = other.times_;
    }
    return *this;
}

ReadFile::~ReadFile() {
    if (handle_ != -1) ::CloseHandle(handle_of(handle_));
}

std::size_t ReadFile::read(char* buffer, std::size_t size) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_of(handle_), buffer, wanted, &got, nullptr)) throw_last_error(path_);
    return got;
}

ReadFile open_regular_file(const std::string& path, std::string_view subject) {
    // Backup semantics let a folder open too, so that it is refused as no
    // regular file instead of failing as "access denied". Shared for
    // writing and deleting: the program reads files others may hold open.
    const HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error(path);
    BY_HANDLE_FILE_INFORMATION info{};
    // A pipe, a console or a device is no disk file, whatever its name says.
    const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
    if (disk && !::GetFileInformationByHandle(h, &info)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        throw_win32(error, path);
    }
    if (!disk || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(h);
        throw std::runtime_error(file_refusal(path, subject, "keine reguläre Datei"));
    }
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return ReadFile(reinterpret_cast<std::intptr_t>(h), path, size,
                    FileTimes{file_time(info.ftLastAccessTime), file_time(info.ftLastWriteTime)});
}

// ---- Writing ---------------------------------------------------------------------------

void create_private_folder(const std::string& path) {
    // No security descriptor of our own: a folder in the profile inherits
    // the profile's, which only the user (and the system) may enter.
    const fs::path folder = fs_path(path);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return;
    if (folder.has_parent_path() && folder.parent_path() != folder && folder.parent_path() != folder.root_path()) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec) throw std::system_error(ec, utf8_path(folder.parent_path()));
    }
    if (::CreateDirectoryW(wide_path(path).c_str(), nullptr)) return;
    // Lost a race with another start: fine, as long as it is a folder.
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS || !fs::is_directory(folder, ec)) throw_win32(error, path);
}

void write_private_file(const std::string& path, std::string_view content, const std::optional<FileTimes>& times) {
    const std::wstring wide = wide_path(path);
    // CREATE_NEW never replaces anything; the file inherits its folder's
    // permissions. Nobody else may open it while it is written.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error(path);
    auto fail = [&](DWORD error) {
        ::CloseHandle(h);
        ::DeleteFileW(wide.c_str());  // a later start must not keep half a file
        throw_win32(error, path);
    };
    if (const DWORD error = write_all(h, content)) fail(error);
    if (times) {
        const FILETIME accessed = filetime_of(times->accessed), modified = filetime_of(times->modified);
        if (!::SetFileTime(h, nullptr, &accessed, &modified)) fail(::GetLastError());
    }
    if (!::CloseHandle(h)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(wide.c_str());
        throw_win32(error, path);
    }
}

std::optional<std::string> close_folder_to_others(const std::string&) {
    // The profile's permissions already keep others out.
    return std::nullopt;
}

void write_file(const std::string& path, std::string_view content) {
    const HANDLE h = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw_last_error(path);
    if (const DWORD error = write_all(h, content)) {
        ::CloseHandle(h);
        throw_win32(error, path);
    }
    if (!::CloseHandle(h)) throw_last_error(path);
}

bool remove_file(const std::string& path) {
    // DeleteFileW refuses a folder (access denied), never takes it away.
    if (::DeleteFileW(wide_path(path).c_str())) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw_win32(error, path);
}

// ---- Libraries ---------------------------------------------------------------------------

std::optional<Library> load_library(const std::string& name) {
    // Not from the working directory: the autostart shortcut sets one, and
    // a DLL placed there must not be loaded in place of ours. A name with a
    // folder loads its dependencies from beside it.
    const bool has_folder = name.find_first_of("/\\:") != std::string::npos;
    const DWORD flags =
        LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | (has_folder ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR : 0);
    std::wstring wide;
    try {
        wide = wide_path(name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, flags)) return static_cast<Library>(module);
    return std::nullopt;
}

void* find_symbol(Library library, const char* name) {
    const FARPROC address = ::GetProcAddress(static_cast<HMODULE>(library), name);
    void* result = nullptr;
    static_assert(sizeof result == sizeof address);
    std::memcpy(&result, &address, sizeof result);
    return result;
}

// ---- Session end ------------------------------------------------------------------------------

// The request to end comes as a message on Windows: nothing to hold.
void hold_session_end() {}
void release_session_end() {}

void watch_session_end(std::function<void()> on_end) { win32::start_session_end_watcher(std::move(on_end)); }

}  // namespace dayweave::os
