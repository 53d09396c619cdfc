#pragma once
// The settings dialog: the start at login and the minutes without input
// after which time counts as away, which both wait for OK, and three
// maintenance actions that act at once: open the data folder, open the
// configuration file, delete the local database (which ends the program).
//
//     SettingsDialog dialog(DialogHost{ui, ".", boxes, platform}, "Einstellungen", colors,
//                           autostart_operations(platform), app_dir, config_path, db_path);
//     dialog.run();                      // returns when the dialog has closed
//     if (dialog.database_deleted) ...   // the main window is gone as well
#include <functional>
#include <memory>
#include <string>

#include "dialogs/base_dialog.hpp"

namespace dayweave {

class ActivityWriter;

// What the dialog does with the start at login; the real ones work on the
// platform's startup folder, tests may hand in others.
struct AutostartOperations {
    std::function<bool()> is_autostart_enabled;
    std::function<void(bool)> set_autostart;  // throws with a text when enabling fails
};

// The autostart entry of `platform`.
AutostartOperations autostart_operations(std::shared_ptr<Platform> platform);

class SettingsDialog : public BaseDialog {
public:
    // Sets the fields and reads the autostart state once; then run(). The
    // folder and the file are opened through the host's platform, which
    // must be given. The sampler's `activity_writer`, when there is one, has
    // its connection closed while the database is deleted.
    SettingsDialog(DialogHost host, std::string title, ColorSet colors, AutostartOperations settings_manager,
                   std::string app_dir, std::string config_path, std::string db_path,
                   std::shared_ptr<ActivityWriter> activity_writer = {});
    ~SettingsDialog() override;

    // The commands of the three maintenance buttons. The dialog stays open,
    // except after a deletion, which destroys the main window with it.
    void open_app_directory();
    void open_config_file();
    void delete_database();

    // Fields, in the order the constructor sets them.
    const AutostartOperations settings_manager;
    const std::string app_dir;
    const std::string config_path;
    const std::string db_path;
    const std::string root_window;  // the parent, Tk path
    const std::string autostart_var;  // Tcl variable of the check button: "1" or "0"
    const std::string away_var;  // Tcl variable of the minutes field: digits only, possibly none
    // Set once the database file has been deleted, before the main window goes.
    bool database_deleted = false;

    // Widget paths, set by body().
    std::string check_button;
    std::string away_entry;
    std::string maintenance_frame;
    std::string open_folder_button;
    std::string open_config_button;
    std::string delete_button;

protected:
    std::string body(const std::string& master) override;
    // An empty minutes field is refused with a box; the dialog stays open.
    bool validate() override;
    void apply() override;

private:
    // shell_open on `path`; a failure goes to an error box led by `lead_in`.
    void _open(const std::string& path, const std::string& lead_in);

    std::shared_ptr<Platform> platform_;
    std::shared_ptr<ActivityWriter> activity_writer_;
    tk::Command away_check_;  // the field's key validation
    int shown_away_threshold_ = 0;  // what the field showed first
};

}  // namespace dayweave
