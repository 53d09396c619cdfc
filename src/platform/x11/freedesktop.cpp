#include "platform/x11/freedesktop.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "common/diag.hpp"
#include "common/fs_path.hpp"
#include "common/system_error.hpp"
#include "platform/os.hpp"
#include "platform/posix/posix_io.hpp"

extern char** environ;

namespace dayweave {
namespace {

namespace fs = std::filesystem;

void clear_signal_mask(gpointer) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts `app` on `uri` without a shell. The caller's thread may keep
// signals blocked (the GUI thread does, for the signal thread); a plain
// launch hands that mask on to the application, so the child clears it.
bool launch(GAppInfo* app, const std::string& uri, GError** error) {
    GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
    if (!G_IS_DESKTOP_APP_INFO(app)) return g_app_info_launch_uris(app, &uris, nullptr, error);
    return g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, nullptr, G_SPAWN_SEARCH_PATH,
                                                     clear_signal_mask, nullptr, nullptr, nullptr, error);
}

// Runs with the calling thread's signal mask and dispositions reset, so the
// opened program doesn't inherit the blocked termination signals.
pid_t spawn_xdg_open(const std::string& uri) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string program = "xdg-open", argument = uri;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw_errno(rc, "xdg-open");
    return pid;
}

std::string home_folder() {
    if (std::optional<std::string> home = os::find_home_folder()) return *home;
    throw std::runtime_error("Der persönliche Ordner ist unbekannt");
}

}  // namespace

namespace {

// A web page ("Beim Dienst prüfen") goes to the URL's handler, a browser;
// anything else is a file or folder of this machine.
bool is_web_address(const std::string& text) {
    auto starts = [&](const char* scheme) { return g_ascii_strncasecmp(text.c_str(), scheme, std::strlen(scheme)) == 0; };
    return starts("http://") || starts("https://");
}

}  // namespace

void DefaultOpener::open(const std::string& path) {
    reap_finished();
    GFile* file = is_web_address(path) ? g_file_new_for_uri(path.c_str()) : g_file_new_for_path(path.c_str());
    char* uri_text = g_file_get_uri(file);
    std::string uri = uri_text;
    g_free(uri_text);
    // The lookup g_app_info_launch_default_for_uri makes; it fails at once
    // for a missing file.
    GError* error = nullptr;
    GAppInfo* app = g_file_query_default_handler(file, nullptr, &error);
    g_object_unref(file);
    if (app) {
        bool started = launch(app, uri, &error);
        g_object_unref(app);
        if (started) return;
    }
    // GIO's own texts are English in most sessions; the user reads ours.
    // Its detail of an unusual failure goes to the diagnostic output.
    const bool missing = !app && error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    const bool no_application = !app && error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
    std::string message;
    if (missing) {
        message = "Datei oder Ordner nicht gefunden: " + path;
    } else if (no_application) {
        message = "Kein Programm zum Öffnen eingerichtet: " + path;
    } else {
        message = "Das Programm zum Öffnen konnte nicht gestartet werden: " + path;
        diag("Öffnen von '" + path + "' fehlgeschlagen: " + (error ? error->message : "ohne Angabe eines Grundes"));
    }
    if (error) g_error_free(error);
    if (no_application) return open_with_xdg_open(uri, message);
    throw std::runtime_error(message);
}

void DefaultOpener::open_with_xdg_open(const std::string& uri, const std::string& why_not_gio) {
    pid_t pid = -1;
    try {
        pid = spawn_xdg_open(uri);
    } catch (const std::system_error&) {
        throw std::runtime_error(why_not_gio);  // no xdg-open either: GIO's reason stands
    }
    // A pid descriptor turns "ended, or time is up" into one poll. (The
    // library's wrapper lacks C linkage in this glibc, hence the syscall.)
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd wait{fd, POLLIN, 0};
    // In its generic mode xdg-open runs the application in its own
    // foreground: waiting for its end would freeze the caller for as long.
    bool ended = fd >= 0 && ::poll(&wait, 1, xdg_open_wait_ms_) == 1;
    if (fd >= 0) ::close(fd);
    if (!ended) {
        std::lock_guard lock(mutex_);
        running_.push_back(pid);
        return;  // still running: it has started the application
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    throw std::runtime_error(why_not_gio + " (xdg-open endete mit Status " + std::to_string(code) + ")");
}

void DefaultOpener::reap_finished() {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::string autostart_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return utf8_path(fs_path(config) / "autostart");
    return utf8_path(fs_path(home_folder()) / ".config" / "autostart");
}

std::string quote_exec_word(const std::string& word) {
    static const char reserved[] = " \t\n\"'\\><~|&;$*?#()`";
    bool quote = word.empty() || word.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : word) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

std::string escape_entry_value(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c == ' ' && i == 0) out += "\\s";
        else out += c;
    }
    return out;
}

std::string desktop_entry_text(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& working_directory, const std::string& description) {
    std::string exec = quote_exec_word(program);
    for (const std::string& word : arguments) exec += " " + quote_exec_word(word);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Dayweave\n";
    text += "Exec=" + escape_entry_value(exec) + "\n";
    if (!working_directory.empty()) text += "Path=" + escape_entry_value(working_directory) + "\n";
    if (!description.empty()) text += "Comment=" + escape_entry_value(description) + "\n";
    text += "Terminal=false\n";
    return text;
}

void replace_file(const std::string& path, const std::string& text) {
    const fs::path target = fs_path(path);
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw_errno(ec.value(), utf8_path(folder));
    std::string temporary = utf8_path(folder / fs_path("." + utf8_path(target.filename()) + ".XXXXXX"));
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw_errno(path);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw_errno(error, path);
    };
    if (const int error = write_all(fd, text)) fail(error);
    // Readable by the session that starts it, like any desktop entry.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw_errno(error, path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw_errno(error, path);
    }
}

}  // namespace dayweave
