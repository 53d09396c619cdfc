#include "store/app_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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


}  // namespace

std::string home_folder() {
    if (std::optional<std::string> home = user_home_folder()) return *home;
    throw std::runtime_error("Kein Home-Verzeichnis gefunden");
}

std::string APP_DIR() { return (fs::path(home_folder()) / APP_NAME).string(); }
std::string DB_PATH() { return (fs::path(APP_DIR()) / "dayweave_5min.db").string(); }
std::string CONFIG_PATH() { return (fs::path(APP_DIR()) / "api_config.json").string(); }
std::string ICON_CACHE_DIR() { return (fs::path(APP_DIR()) / "icons").string(); }

void load() {
    fs::path dir = APP_DIR();
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    fs::create_directories(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) == 0) return;
    // Lost a race with another start: fine, as long as it is a folder.
    if (errno != EEXIST || !fs::is_directory(dir, ec)) throw_errno(dir.string());
}

void initialize_config() {
    // A build tree keeps the template beside the program; an installed
    // program has it in its data folder, since bin/ holds programs only.
    const std::string beside = install_paths::executable_folder();
    std::error_code ec;
    if (fs::exists(fs::path(beside) / "api_config.json.example", ec)) return initialize_config(beside);
    initialize_config(install_paths::data_folder());
}

void initialize_config(const std::string& template_folder) {
    const std::string path = CONFIG_PATH();
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return;

    const fs::path example = fs::path(template_folder) / "api_config.json.example";
    bool found = fs::exists(example, ec);
    // Not found is the only answer that means "no template"; a folder we may
    // not look into is a failure.
    if (ec) throw fs::filesystem_error("Vorlage nicht lesbar", example, ec);
    if (found) {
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
