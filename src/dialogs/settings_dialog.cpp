#include "dialogs/settings_dialog.hpp"

#include <stdexcept>
#include <utility>

#include "store/database_file.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {
namespace {

using tk::Obj;

// A variable of the dialog's own. Not named after the window: a dialog built
// later over the same parent gets the same window name.
std::string variable_for(const std::string& what) {
    static unsigned serial = 0;  // GUI thread only
    return "::dayweave::settings" + std::to_string(++serial) + "_" + what;
}

const std::shared_ptr<Platform>& required(const std::shared_ptr<Platform>& platform) {
    if (!platform) throw std::invalid_argument("Der Einstellungsdialog braucht den Desktop");
    return platform;
}

}  // namespace

AutostartOperations autostart_operations(std::shared_ptr<Platform> platform) {
    required(platform);
    return AutostartOperations{
        [platform] { return settings_manager::is_autostart_enabled(*platform); },
        [platform](bool enable) { settings_manager::set_autostart(*platform, enable); },
    };
}

SettingsDialog::SettingsDialog(DialogHost host, std::string title, ColorSet colors,
                               AutostartOperations settings_manager, std::string app_dir, std::string config_path,
                               std::string db_path)
    : BaseDialog(host, std::move(title), std::move(colors)),
      settings_manager(std::move(settings_manager)),
      app_dir(std::move(app_dir)),
      config_path(std::move(config_path)),
      db_path(std::move(db_path)),
      root_window(host.parent),
      autostart_var(variable_for("autostart")),
      platform_(required(host.platform)) {
    // Read once: what the box shows is the state when the dialog was built.
    ui.call({"set", autostart_var, this->settings_manager.is_autostart_enabled() ? 1 : 0});
}

SettingsDialog::~SettingsDialog() {
    try {
        ui.call({"unset", "-nocomplain", autostart_var});
    } catch (...) {
    }
}

std::string SettingsDialog::body(const std::string& master) {
    BaseDialog::body(master);
    ui.call({window(), "configure", "-background", colors.bg});
    ui.call({master, "configure", "-background", colors.bg});

    const std::string frame = master + ".content";
    ui.call({"ttk::frame", frame, "-padding", 20});
    ui.call({"pack", frame, "-fill", "both", "-expand", 1});
    ui.call({"grid", "columnconfigure", frame, 1, "-weight", 1});

    check_button = frame + ".autostart";
    ui.call({"ttk::checkbutton", check_button, "-text", "Automatisch beim Anmelden starten", "-variable",
             autostart_var, "-style", "NoHover.TCheckbutton"});
    ui.call({"grid", check_button, "-row", 0, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady", Obj::pair(0, 15)});

    maintenance_frame = frame + ".maintenance";
    ui.call({"ttk::labelframe", maintenance_frame, "-text", "Wartung & Fehlerbehebung", "-padding", 10});
    ui.call({"grid", maintenance_frame, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "ew"});

    struct Action {
        std::string* path;
        const char* name;
        const char* text;
        void (SettingsDialog::*run)();
        int space_below;
    };
    const Action actions[] = {
        {&open_folder_button, "open_folder", "Daten-Ordner öffnen", &SettingsDialog::open_app_directory, 2},
        {&open_config_button, "open_config", "Konfigurationsdatei bearbeiten", &SettingsDialog::open_config_file, 2},
        {&delete_button, "delete_database", "Lokale Datenbank löschen...", &SettingsDialog::delete_database, 0},
    };
    for (const Action& action : actions) {
        *action.path = maintenance_frame + "." + action.name;
        const std::string run = command([this, fn = action.run] { (this->*fn)(); }, action.name);
        ui.call({"ttk::button", *action.path, "-text", action.text, "-command", run});
        ui.call({"pack", *action.path, "-fill", "x", "-pady", Obj::pair(2, action.space_below)});
    }
    return check_button;
}

void SettingsDialog::apply() {
    const bool enable = ui.call_int({"set", autostart_var}) != 0;
    try {
        settings_manager.set_autostart(enable);
    } catch (const std::exception& e) {
        message_box().error(window(), "Fehler", std::string("Autostart konnte nicht geändert werden:\n") + e.what());
        return;
    }
    message_box().info(window(), "Gespeichert", "Einstellungen wurden erfolgreich gespeichert.");
}

void SettingsDialog::_open(const std::string& path, const std::string& lead_in) {
    try {
        platform_->shell_open(path);
    } catch (const std::exception& e) {
        message_box().error(window(), "Fehler", lead_in + e.what());
    }
}

void SettingsDialog::open_app_directory() { _open(app_dir, "Verzeichnis konnte nicht geöffnet werden:\n"); }

void SettingsDialog::open_config_file() { _open(config_path, "Konfigurationsdatei konnte nicht geöffnet werden:\n"); }

void SettingsDialog::delete_database() {
    if (!message_box().ask_yes_no(window(), "Datenbank wirklich löschen?",
                                  "Sind Sie sicher? Alle lokal gespeicherten Zeiteinträge werden unwiderruflich "
                                  "gelöscht. Die Anwendung muss danach neu gestartet werden."))
        return;
    database_file::Removal removal;
    try {
        removal = database_file::delete_database(db_path);
    } catch (const std::exception& e) {
        message_box().error(window(), "Fehler", std::string("Datenbank konnte nicht gelöscht werden:\n") + e.what());
        return;
    }
    if (removal == database_file::Removal::already_gone) {
        message_box().info(window(), "Hinweis", "Die Datenbank existiert bereits nicht mehr.");
        return;
    }
    database_deleted = true;
    message_box().info(window(), "Erfolg", "Die Datenbank wurde gelöscht. Die Anwendung wird jetzt beendet.");
    // The dialog goes with the main window; its wait ends without apply, and
    // so does the program's event loop.
    ui.call({"destroy", root_window});
}

}  // namespace dayweave
