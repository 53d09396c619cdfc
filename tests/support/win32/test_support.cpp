#include "support/test_support.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/fs_path.hpp"
#include "platform/os.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"
#include "tk/tk.hpp"

// The fixtures' calls into the system, Windows half: names go through UTF-16.
namespace dayweave::testing {

using win32::to_utf8;
using win32::to_wide;

std::string make_temp_dir(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
    const std::string base = to_utf8(std::wstring(temp, n)) + prefix + "." + std::to_string(::GetCurrentProcessId());
    for (int tries = 0; tries < 1000; ++tries) {
        const std::string path = base + "-" + std::to_string(counter++) + "-" + std::to_string(::GetTickCount());
        if (::CreateDirectoryW(to_wide(path).c_str(), nullptr)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) win32::throw_last_error(path);
    }
    throw std::runtime_error("no free name for a temporary folder under " + base);
}

void make_special_file(const std::string& path) {
    if (!::CreateDirectoryW(to_wide(path).c_str(), nullptr)) win32::throw_last_error(path);
}

void release_special_file(const std::string&) {}

bool link_to_endless_device(const std::string&) { return false; }

// Windows has no list of a process's open files to look through; a file some
// handle holds open refuses to be opened with no sharing at all.
bool held_open(const std::string& path) {
    HANDLE h = ::CreateFileW(to_wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    const DWORD error = ::GetLastError();
    // Removed while held open, a file waits to be deleted and refuses any opening.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// _wputenv_s changes the C runtime's copy and the process's own environment,
// which the program reads through GetEnvironmentVariableW.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    const std::wstring wide = to_wide(name);
    if (const wchar_t* old = ::_wgetenv(wide.c_str())) old_ = to_utf8(old);
    ::_wputenv_s(wide.c_str(), value ? to_wide(*value).c_str() : L"");
}

ScopedEnv::~ScopedEnv() { ::_wputenv_s(to_wide(name_).c_str(), old_ ? to_wide(*old_).c_str() : L""); }

namespace {

// A static Tcl finds its script library where the program's build puts it
// (lib/ beside the exe), as the program itself does at its start.
const bool script_library_found = [] {
    std::error_code ec;
    const std::filesystem::path lib = fs_path(os::executable_path()).parent_path() / "lib";
    if (std::filesystem::is_regular_file(lib / "tcl8.6" / "init.tcl", ec)) tk::initialize_tcl(nullptr, utf8_path(lib));
    return true;
}();

}  // namespace

}  // namespace dayweave::testing
