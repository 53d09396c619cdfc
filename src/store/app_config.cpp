#include "store/app_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "common/diag.hpp"
#include "common/install_paths.hpp"
#include "common/regular_file.hpp"
#include "common/system_error.hpp"

namespace fs = std::filesystem;

namespace dayweave::app_config {
namespace {

constexpr const char* TEMPLATE_NAME = "api_config.json.example";

// Writes a new file that nobody else may read; refuses to replace anything.
void write_private_file(const std::string& path, const std::string& content, const struct stat* times) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno(path);
    if (const int error = write_all(fd, content)) {
        ::close(fd);
        ::unlink(path.c_str());  // a later start must not keep half a file
        throw_errno(error, path);
    }
    if (times) {
        timespec ts[2] = {times->st_atim, times->st_mtim};
        ::futimens(fd, ts);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw_errno(error, path);
    }
}

// A folder of the user's own that others may read or enter, made before
// this program kept it private or by hand: closed to them, with one line.
// One that belongs to someone else is left as it is; what can't be checked
// or changed is left to the operations that follow, which report it.
void tighten(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    const bool open_to_others = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0;
    const bool closed = open_to_others && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!closed) return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    diag("Der Ordner '" + folder + "' war für andere Benutzer zugänglich (Rechte " + mode +
         "); er ist jetzt nur noch für Sie zugänglich (0700).");
}

// `folder`, created with mode 0700 (and any missing parents) when missing,
// else tightened. Throws std::system_error when something else is there.
void make_private_folder(const std::string& folder) {
    const fs::path dir = folder;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir.parent_path());
        if (::mkdir(dir.c_str(), 0700) == 0) return;
        // Lost a race with another start: fine, as long as it is a folder.
        if (errno != EEXIST || !fs::is_directory(dir, ec)) throw_errno(dir.string());
    }
    tighten(folder);
}

}  // namespace

std::string home_folder() {
    if (std::optional<std::string> home = user_home_folder()) return *home;
    throw std::runtime_error("Kein Home-Verzeichnis gefunden");
}

std::string APP_DIR() { return (fs::path(home_folder()) / APP_NAME).string(); }
std::string DB_PATH() { return (fs::path(APP_DIR()) / "dayweave_5min.db").string(); }
std::string CONFIG_PATH() { return (fs::path(APP_DIR()) / "api_config.json").string(); }
std::string ICON_CACHE_DIR() { return (fs::path(APP_DIR()) / "icons").string(); }

void load() { make_private_folder(APP_DIR()); }

void create_icon_folder() { make_private_folder(ICON_CACHE_DIR()); }

void initialize_config() {
    // A build tree keeps the template beside the program; an installed
    // program has it in its data folder, since bin/ holds programs only. A
    // folder of that name is no template, here as there.
    const std::string beside = install_paths::executable_folder();
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(beside) / TEMPLATE_NAME, ec);
    if (fs::exists(status) && !fs::is_directory(status)) return initialize_config(beside);
    const std::string installed = install_paths::data_folder();
    const fs::file_status there = fs::status(fs::path(installed) / TEMPLATE_NAME, ec);
    if (fs::exists(there) && !fs::is_directory(there)) return initialize_config(installed);
    initialize_config(beside);
}

void initialize_config(const std::string& template_folder) {
    const std::string path = CONFIG_PATH();
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return;

    const fs::path example = fs::path(template_folder) / TEMPLATE_NAME;
    const fs::file_status status = fs::status(example, ec);
    // Not found is the only answer that means "no template"; a folder we may
    // not look into is a failure.
    if (ec && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("Vorlage nicht lesbar", example, ec);
    if (fs::is_directory(status)) {
        // Holds no template text: the start goes on as without one.
        write_private_file(path, "{}", nullptr);
        diag("Leere '" + path + "' wurde erstellt, da die Vorlage '" + example.string() +
             "' ein Ordner ist. Bitte mit API-Daten füllen.");
        return;
    }
    if (fs::exists(status)) {
        struct stat st {};
        std::string content = read_regular_file(example.string(), std::numeric_limits<std::size_t>::max(), &st);
        write_private_file(path, content, &st);
        diag("'" + path + "' wurde aus der Vorlage erstellt. Bitte mit API-Daten füllen.");
        return;
    }
    write_private_file(path, "{}", nullptr);
    diag("Leere '" + path + "' wurde erstellt, da keine Vorlage gefunden wurde. Bitte mit API-Daten füllen.");
}

}  // namespace dayweave::app_config
