#include "platform/win32/win32_platform.hpp"

#include "platform/win32/windows_api.hpp"
#include <dwmapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/autostart_file.hpp"
#include "platform/win32/wide.hpp"

namespace dayweave {
namespace {

using win32::to_utf8;
using win32::to_wide;
using win32::wide_path;

HWND hwnd_of(WindowHandle handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

std::string hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

// COM on the calling thread for the length of one operation. A thread that
// has COM in another apartment already keeps it: the shell objects used here
// work in both.
class ComScope {
public:
    ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

// ShellExecute's own code for a failure of ShellExecuteEx that names only
// the system error; a code it has none for stays the system's.
std::intptr_t shell_error_code(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return SE_ERR_OOM;
    case ERROR_SHARING_VIOLATION: return SE_ERR_SHARE;
    case ERROR_NO_ASSOCIATION: return SE_ERR_NOASSOC;
    case ERROR_DDE_FAIL: return SE_ERR_DDEFAIL;
    case ERROR_DLL_NOT_FOUND: return SE_ERR_DLLNOTFOUND;
    default: return static_cast<std::intptr_t>(error);
    }
}

// Releases a COM interface when it goes.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

[[noreturn]] void shortcut_failure(const std::string& what, const std::string& path, HRESULT hr) {
    throw std::runtime_error("Verknüpfung '" + path + "': " + what + " fehlgeschlagen (HRESULT " +
                             hex(static_cast<std::uint32_t>(hr)) + ")");
}

// The shell's shortcut object and its file side, for the shortcut at `path`
// (named in failures). Needs COM on the calling thread.
struct ShellLink {
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> file;

    explicit ShellLink(const std::string& path) {
        HRESULT hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        reinterpret_cast<void**>(&link.p));
        if (FAILED(hr)) shortcut_failure("Shell-Dienst", path, hr);
        if (FAILED(hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))))
            shortcut_failure("Shell-Dienst", path, hr);
    }
};

// A device context and a 32-bit top-down DIB section selected into it,
// cleared to transparent black; all three go with the object.
class DibCanvas {
public:
    explicit DibCanvas(int side) : side_(side) {
        screen_ = ::GetDC(nullptr);
        if (!screen_) throw std::runtime_error("Kein Gerätekontext für den Bildschirm");
        memory_ = ::CreateCompatibleDC(screen_);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = side;
        info.bmiHeader.biHeight = -side;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = memory_ ? ::CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (!memory_ || !bitmap_ || !bits) {
            release();
            throw std::runtime_error("Bitmap für das Symbol konnte nicht angelegt werden");
        }
        bits_ = static_cast<std::uint8_t*>(bits);
        previous_ = ::SelectObject(memory_, bitmap_);
        std::memset(bits_, 0, bytes());
    }
    ~DibCanvas() { release(); }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    HDC dc() const { return memory_; }
    // The pixels once GDI has finished drawing.
    std::vector<std::uint8_t> pixels() const {
        ::GdiFlush();
        return std::vector<std::uint8_t>(bits_, bits_ + bytes());
    }

private:
    std::size_t bytes() const { return static_cast<std::size_t>(side_) * side_ * 4; }
    void release() {
        if (memory_ && previous_) ::SelectObject(memory_, previous_);
        if (bitmap_) ::DeleteObject(bitmap_);
        if (memory_) ::DeleteDC(memory_);
        if (screen_) ::ReleaseDC(nullptr, screen_);  // released, not deleted
        previous_ = nullptr;
        bitmap_ = nullptr;
        memory_ = nullptr;
        screen_ = nullptr;
    }

    int side_;
    HDC screen_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    std::uint8_t* bits_ = nullptr;
};

}  // namespace

std::optional<ForegroundWindow> Win32Platform::get_foreground_window() {
    // No foreground window while the desktop is locked or switching.
    const HWND window = ::GetForegroundWindow();
    if (!window) return std::nullopt;
    ForegroundWindow result{static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window)), {}};
    const int length = ::GetWindowTextLengthW(window);
    if (length > 0) {
        std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
        const int got = ::GetWindowTextW(window, title.data(), length + 1);
        title.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        result.title = to_utf8(title);
    }
    return result;
}

std::int64_t Win32Platform::get_window_process_id(WindowHandle window) {
    DWORD pid = 0;
    if (window == 0 || ::GetWindowThreadProcessId(hwnd_of(window), &pid) == 0 || pid == 0)
        throw ProcessGoneError("Fenster " + hex(window) + " existiert nicht mehr");
    return pid;
}

std::string Win32Platform::get_process_executable(std::int64_t pid) {
    if (pid <= 0 || pid > 0xffffffffLL) throw ProcessGoneError("Ungültige Prozess-ID " + std::to_string(pid));
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            throw AccessDeniedError("Zugriff auf Prozess " + std::to_string(pid) + " verweigert");
        if (error == ERROR_INVALID_PARAMETER)
            throw ProcessGoneError("Prozess " + std::to_string(pid) + " existiert nicht mehr");
        throw std::runtime_error("Prozess " + std::to_string(pid) + " lässt sich nicht öffnen (Fehler " +
                                 std::to_string(error) + ")");
    }
    DWORD exit_code = 0;
    const bool ended = ::GetExitCodeProcess(process, &exit_code) && exit_code != STILL_ACTIVE;
    std::wstring path(MAX_PATH, L'\0');
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        DWORD size = static_cast<DWORD>(path.size());
        if (::QueryFullProcessImageNameW(process, 0, path.data(), &size)) {
            path.resize(size);
            break;
        }
        error = ::GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) break;
        path.resize(path.size() * 2);
        error = ERROR_SUCCESS;
    }
    ::CloseHandle(process);
    // An ended process may still be held open by someone: gone all the same.
    if (ended) throw ProcessGoneError("Prozess " + std::to_string(pid) + " existiert nicht mehr");
    if (error == ERROR_ACCESS_DENIED)
        throw AccessDeniedError("Zugriff auf Prozess " + std::to_string(pid) + " verweigert");
    if (error != ERROR_SUCCESS)
        throw std::runtime_error("Prozess " + std::to_string(pid) + " hat keine ausführbare Datei (Fehler " +
                                 std::to_string(error) + ")");
    return to_utf8(path);
}

namespace win32 {

Icon draw_icon(void* handle, int side) {
    const HICON icon = static_cast<HICON>(handle);
    std::vector<std::uint8_t> color;
    {
        DibCanvas canvas(side);
        if (!::DrawIconEx(canvas.dc(), 0, 0, icon, side, side, 0, nullptr, DI_NORMAL))
            throw std::runtime_error("Symbol konnte nicht gezeichnet werden");
        color = canvas.pixels();
    }
    for (std::size_t i = 3; i < color.size(); i += 4)
        if (color[i] != 0) return icon_from_dib(side, side, color, nullptr);
    // An icon of the old kind draws no alpha: its mask tells what is opaque.
    DibCanvas canvas(side);
    if (!::DrawIconEx(canvas.dc(), 0, 0, icon, side, side, 0, nullptr, DI_MASK))
        throw std::runtime_error("Maske des Symbols konnte nicht gezeichnet werden");
    const std::vector<std::uint8_t> mask = canvas.pixels();
    return icon_from_dib(side, side, color, &mask);
}

}  // namespace win32

std::optional<RgbaImage> Win32Platform::app_icon_rgba32(const std::string& path, WindowHandle) {
    const std::wstring wide = wide_path(path);
    // ExtractIconEx says nothing of a file it can't read: ask first, so that
    // such a file is a failure and not an executable without icons.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) win32::throw_last_error(path);
    ::CloseHandle(file);

    HICON large = nullptr;
    const UINT extracted = ::ExtractIconExW(wide.c_str(), 0, &large, nullptr, 1);
    // Without icons the handle may hold anything (wine writes into it):
    // only a count of at least one makes it a handle.
    if (extracted == 0 || extracted == UINT_MAX || !large) return std::nullopt;
    std::optional<RgbaImage> image;
    try {
        image = win32::rgba_of_icon_32(win32::draw_icon(large, 32));
    } catch (...) {
        ::DestroyIcon(large);
        throw;
    }
    ::DestroyIcon(large);
    return image;
}

void Win32Platform::enable_dark_title_bar(const ToplevelWindow& window) {
    // Tk's toplevel id names its client window; the title bar belongs to
    // the frame around it, the root of its chain of parents.
    const HWND own = hwnd_of(window.native_id);
    if (!own || !::IsWindow(own)) return;
    const HWND root = ::GetAncestor(own, GA_ROOT);
    if (!root) return;
    const BOOL dark = 2;  // any non-zero value; 2 as the documented samples use
    constexpr DWORD USE_IMMERSIVE_DARK_MODE = 20;
    constexpr DWORD USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;  // Windows 10 before 2004
    if (FAILED(::DwmSetWindowAttribute(root, USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark)))
        ::DwmSetWindowAttribute(root, USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &dark, sizeof dark);
}

// Windows matches a window to its program by the process itself.
void Win32Platform::mark_window_owner(const ToplevelWindow&) {}

void Win32Platform::shell_open(const std::string& path) {
    const std::wstring wide = wide_path(path);
    ComScope com;  // the shell may hand the work to shell extensions
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOASYNC: the work is done before the call returns, so COM may go right
    // after it. NO_UI: a failure is told in our own words, once, not also
    // in a box of the system's.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = nullptr;  // the default verb, as a double-click does
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (::ShellExecuteExW(&info)) return;
    const DWORD error = ::GetLastError();
    std::intptr_t code = reinterpret_cast<std::intptr_t>(info.hInstApp);
    if (code > 32) code = shell_error_code(error);  // the shell left no code of its own
    throw std::runtime_error(win32::shell_execute_error_text(code, path));
}

Win32Platform::Win32Platform(std::string startup_folder) : startup_folder_(std::move(startup_folder)) {}

std::unique_ptr<AutostartEntry> Win32Platform::autostart_entry() {
    const std::string folder = startup_folder_.empty() ? win32::user_startup_folder() : startup_folder_;
    return std::make_unique<AutostartFile>(
        folder + "\\" + win32::SHORTCUT_NAME,
        [](const std::string& path, const std::string& program, const std::string& working_directory,
           const std::string& description) {
            // The program reads no arguments: the shortcut passes none.
            win32::write_shortcut(path, win32::shortcut_fields(program, "", working_directory, description));
        });
}

namespace win32 {

std::string user_startup_folder() {
    PWSTR folder = nullptr;
    // The user's own Startup folder, not the one of all users.
    const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &folder);
    std::string result = SUCCEEDED(hr) && folder ? to_utf8(folder) : std::string();
    ::CoTaskMemFree(folder);
    if (result.empty())
        throw std::runtime_error("Autostart-Ordner nicht gefunden (HRESULT " + hex(static_cast<std::uint32_t>(hr)) +
                                 ")");
    return result;
}

void write_shortcut(const std::string& path, const ShortcutFields& fields) {
    const std::wstring file = wide_path(path);
    ComScope com;
    ShellLink shell(path);
    IShellLinkW* link = shell.link.p;
    HRESULT hr;
    if (FAILED(hr = link->SetPath(wide_path(fields.target).c_str()))) shortcut_failure("Ziel", path, hr);
    if (FAILED(hr = link->SetArguments(to_wide(fields.arguments).c_str()))) shortcut_failure("Argumente", path, hr);
    if (FAILED(hr = link->SetWorkingDirectory(wide_path(fields.working_directory).c_str())))
        shortcut_failure("Arbeitsordner", path, hr);
    if (FAILED(hr = link->SetDescription(to_wide(fields.description).c_str())))
        shortcut_failure("Beschreibung", path, hr);
    if (FAILED(hr = link->SetIconLocation(wide_path(fields.icon_path).c_str(), fields.icon_index)))
        shortcut_failure("Symbol", path, hr);
    // Save replaces an existing file of the same name.
    if (FAILED(hr = shell.file->Save(file.c_str(), TRUE))) shortcut_failure("Speichern", path, hr);
}

ShortcutFields read_shortcut(const std::string& path) {
    const std::wstring file = wide_path(path);
    ComScope com;
    ShellLink shell(path);
    if (const HRESULT hr = shell.file->Load(file.c_str(), STGM_READ); FAILED(hr)) shortcut_failure("Lesen", path, hr);
    IShellLinkW* link = shell.link.p;
    ShortcutFields fields;
    std::wstring buffer(32768, L'\0');
    auto text = [&] { return to_utf8(buffer.c_str()); };
    if (SUCCEEDED(link->GetPath(buffer.data(), static_cast<int>(buffer.size()), nullptr, SLGP_RAWPATH)))
        fields.target = text();
    buffer.assign(buffer.size(), L'\0');
    if (SUCCEEDED(link->GetArguments(buffer.data(), static_cast<int>(buffer.size())))) fields.arguments = text();
    buffer.assign(buffer.size(), L'\0');
    if (SUCCEEDED(link->GetWorkingDirectory(buffer.data(), static_cast<int>(buffer.size()))))
        fields.working_directory = text();
    buffer.assign(buffer.size(), L'\0');
    if (SUCCEEDED(link->GetDescription(buffer.data(), static_cast<int>(buffer.size())))) fields.description = text();
    buffer.assign(buffer.size(), L'\0');
    int index = 0;
    if (SUCCEEDED(link->GetIconLocation(buffer.data(), static_cast<int>(buffer.size()), &index))) {
        fields.icon_path = text();
        fields.icon_index = index;
    }
    return fields;
}

}  // namespace win32

std::optional<std::chrono::milliseconds> Win32Platform::idle_time() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!::GetLastInputInfo(&info)) return std::nullopt;
    return std::chrono::milliseconds{win32::idle_milliseconds(::GetTickCount(), info.dwTime)};
}

}  // namespace dayweave
