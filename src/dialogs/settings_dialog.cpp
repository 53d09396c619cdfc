#include "dialogs/settings_dialog.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/diag.hpp"
#include "platform/autostart.hpp"
#include "store/activity_events.hpp"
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

// What the minutes field may hold as it is typed: nothing yet, or a whole
// number of the threshold's range.
bool acceptable_minutes(std::string_view text) {
    if (text.size() > std::to_string(settings_manager::MAX_AWAY_THRESHOLD_MINUTES).size()) return false;
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return text.empty() || std::stoi(std::string(text)) <= settings_manager::MAX_AWAY_THRESHOLD_MINUTES;
}

// The stored threshold as the field shows it first; the default when the
// database can't be read, as for the sampler.
int stored_away_threshold() {
    try {
        return settings_manager::load_away_threshold();
    } catch (const std::exception& e) {
        diag(std::string("Die Abwesenheitsgrenze konnte nicht gelesen werden: ") + e.what());
        return settings_manager::DEFAULT_AWAY_THRESHOLD_MINUTES;
    }
}

const std::shared_ptr<Platform>& required(const std::shared_ptr<Platform>& platform) {
    if (!platform) throw std::invalid_argument("Der Einstellungsdialog braucht den Desktop");
    return platform;
}

}  // namespace

AutostartOperations autostart_operations(std::shared_ptr<Platform> platform) {
    required(platform);
    return AutostartOperations{
        [platform] { return autostart::is_autostart_enabled(*platform); },
        [platform](bool enable) { autostart::set_autostart(*platform, enable); },
    };
}

SettingsDialog::SettingsDialog(DialogHost host, std::string title, ColorSet colors,
                               AutostartOperations settings_manager, std::string app_dir, std::string config_path,
                               std::string db_path, std::shared_ptr<ActivityWriter> activity_writer)
    : BaseDialog(host, std::move(title), std::move(colors)),
      settings_manager(std::move(settings_manager)),
      app_dir(std::move(app_dir)),
      config_path(std::move(config_path)),
      db_path(std::move(db_path)),
      root_window(host.parent),
      autostart_var(variable_for("autostart")),
      away_var(variable_for("away")),
      platform_(required(host.platform)),
      activity_writer_(std::move(activity_writer)) {
    // Read once: what the box shows is the state when the dialog was built.
    ui.call({"set", autostart_var, this->settings_manager.is_autostart_enabled() ? 1 : 0});
    shown_away_threshold_ = stored_away_threshold();
    ui.call({"set", away_var, shown_away_threshold_});
}

SettingsDialog::~SettingsDialog() {
    try {
        ui.call({"unset", "-nocomplain", autostart_var, away_var});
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

    // "Als abwesend gelten nach [field] Minuten": the field stands in the sentence.
    const std::string away = frame + ".away";
    ui.call({"ttk::frame", away});
    ui.call({"grid", away, "-row", 1, "-column", 0, "-columnspan", 2, "-sticky", "w", "-pady", Obj::pair(0, 15)});
    away_check_ = ui.command([](tk::CallContext& ctx) { ctx.set_result(acceptable_minutes(ctx.arg(1)) ? 1 : 0); },
                            "away_check");
    away_entry = away + ".minutes";
    ui.call({"ttk::label", away + ".before", "-text", "Als abwesend gelten nach"});
    ui.call({"ttk::entry", away_entry, "-textvariable", away_var, "-width", 5, "-justify", "right", "-style",
             "Dark.TEntry", "-validate", "key", "-validatecommand",
             Obj::list({Obj::text(away_check_.name()), Obj::text("%P")})});
    ui.call({"ttk::label", away + ".after", "-text", "Minuten"});
    ui.call({"pack", away + ".before", away_entry, away + ".after", "-side", "left", "-padx", Obj::pair(0, 5)});

    maintenance_frame = frame + ".maintenance";
    ui.call({"ttk::labelframe", maintenance_frame, "-text", "Wartung & Fehlerbehebung", "-padding", 10});
    ui.call({"grid", maintenance_frame, "-row", 2, "-column", 0, "-columnspan", 2, "-sticky", "ew"});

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

bool SettingsDialog::validate() {
    if (!ui.call_string({"set", away_var}).empty()) return true;
    message_box().error(window(), "Fehler",
                        "Bitte die Minuten angeben, nach denen die Zeit ohne Eingabe als abwesend gilt (0 bis " +
                            std::to_string(settings_manager::MAX_AWAY_THRESHOLD_MINUTES) + ", 0 für nie).");
    return false;
}

void SettingsDialog::apply() {
    const bool enable = ui.call_int({"set", autostart_var}) != 0;
    // Read as decimal digits: Tcl would take a leading zero for octal.
    const int away = settings_manager::away_threshold_from_text(ui.call_string({"set", away_var}));
    bool saved = true;
    // Each setting on its own: one that fails doesn't keep the other back.
    // The minutes only when changed, so that a value the dialog could not
    // read is not replaced by the default it showed instead.
    try {
        if (away != shown_away_threshold_) settings_manager::save_away_threshold(away);
    } catch (const std::exception& e) {
        saved = false;
        message_box().error(window(), "Fehler",
                            std::string("Die Abwesenheitsgrenze konnte nicht gespeichert werden:\n") + e.what());
    }
    try {
        settings_manager.set_autostart(enable);
    } catch (const std::exception& e) {
        message_box().error(window(), "Fehler", std::string("Autostart konnte nicht geändert werden:\n") + e.what());
        return;
    }
    if (saved) message_box().info(window(), "Gespeichert", "Einstellungen wurden erfolgreich gespeichert.");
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
        // With the sampler's connection closed: a system that refuses to
        // delete an open file would keep the data otherwise.
        removal = database_file::delete_database(db_path, activity_writer_.get());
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
