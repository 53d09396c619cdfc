#include "store/app_config.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "common/diag.hpp"
#include "common/fs_path.hpp"
#include "platform/install_paths.hpp"
#include "platform/os.hpp"

namespace fs = std::filesystem;

namespace dayweave::app_config {
namespace {

constexpr const char* TEMPLATE_NAME = "api_config.json.example";

// A folder of the user's own that others may read or enter, made before
// this program kept it private or by hand: closed to them, with one line.
void tighten(const std::string& folder) {
    if (const std::optional<std::string> former = os::close_folder_to_others(folder))
        diag("Der Ordner '" + folder + "' war für andere Benutzer zugänglich (Rechte " + *former +
             "); er ist jetzt nur noch für Sie zugänglich (0700).");
}

// `folder`, created private (and any missing parents) when missing, else
// tightened. Throws std::system_error when something else is there.
void make_private_folder(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs_path(folder), ec)) return os::create_private_folder(folder);
    tighten(folder);
}

std::string in_folder(const std::string& folder, const char* name) {
    return utf8_path(fs_path(folder) / fs_path(name));
}

}  // namespace

std::string home_folder() { return os::home_folder(); }

std::string APP_DIR() { return in_folder(home_folder(), APP_NAME); }
std::string DB_PATH() { return in_folder(APP_DIR(), "dayweave_5min.db"); }
std::string CONFIG_PATH() { return in_folder(APP_DIR(), "api_config.json"); }
std::string ICON_CACHE_DIR() { return in_folder(APP_DIR(), "icons"); }

void load() { make_private_folder(APP_DIR()); }

void create_icon_folder() { make_private_folder(ICON_CACHE_DIR()); }

void initialize_config() {
    // A build tree keeps the template beside the program; an installed
    // program has it in its data folder, since bin/ holds programs only. A
    // folder of that name is no template, here as there.
    const std::string beside = install_paths::executable_folder();
    std::error_code ec;
    const fs::file_status status = fs::status(fs_path(in_folder(beside, TEMPLATE_NAME)), ec);
    if (fs::exists(status) && !fs::is_directory(status)) return initialize_config(beside);
    const std::string installed = install_paths::data_folder();
    const fs::file_status there = fs::status(fs_path(in_folder(installed, TEMPLATE_NAME)), ec);
    if (fs::exists(there) && !fs::is_directory(there)) return initialize_config(installed);
    initialize_config(beside);
}

void initialize_config(const std::string& template_folder) {
    const std::string path = CONFIG_PATH();
    std::error_code ec;
    if (fs::symlink_status(fs_path(path), ec).type() != fs::file_type::not_found) return;

    const std::string example = in_folder(template_folder, TEMPLATE_NAME);
    const fs::file_status status = fs::status(fs_path(example), ec);
    // Not found is the only answer that means "no template"; a folder we may
    // not look into is a failure.
    if (ec && status.type() != fs::file_type::not_found)
        throw fs::filesystem_error("Vorlage nicht lesbar", fs_path(example), ec);
    if (fs::is_directory(status)) {
        // Holds no template text: the start goes on as without one.
        os::write_private_file(path, "{}");
        diag("Leere '" + path + "' wurde erstellt, da die Vorlage '" + example +
             "' ein Ordner ist. Bitte mit API-Daten füllen.");
        return;
    }
    if (fs::exists(status)) {
        os::copy_file_with_times(example, path);
        diag("'" + path + "' wurde aus der Vorlage erstellt. Bitte mit API-Daten füllen.");
        return;
    }
    os::write_private_file(path, "{}");
    diag("Leere '" + path + "' wurde erstellt, da keine Vorlage gefunden wurde. Bitte mit API-Daten füllen.");
}

}  // namespace dayweave::app_config
