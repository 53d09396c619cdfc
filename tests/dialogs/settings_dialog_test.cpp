#include "dialogs/settings_dialog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "dialogs/dialog_colors.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/test_opener.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using Shown = RecordingMessageBox::Shown;
using testing::has_focus;
using testing::press_key;
using testing::ScopedEnv;
using testing::Steps;

const char* const DELETE_QUESTION_TITLE = "Datenbank wirklich löschen?";
const char* const DELETE_QUESTION =
    "Sind Sie sicher? Alle lokal gespeicherten Zeiteinträge werden unwiderruflich gelöscht. Die Anwendung muss "
    "danach neu gestartet werden.";

class SettingsDialogTest : public testing::DialogTest {
protected:
    // The real desktop: autostart entries and the default handlers of the session.
    std::shared_ptr<Platform> real = make_native_platform();

    std::unique_ptr<SettingsDialog> make(std::shared_ptr<Platform> desktop, std::optional<AutostartOperations> ops = {},
                                         const std::string& parent = ".") {
        DialogHost h = host(parent);
        h.platform = desktop;
        return std::make_unique<SettingsDialog>(h, "Einstellungen", main_window_colors(),
                                                ops ? *ops : autostart_operations(desktop), app_config::APP_DIR(),
                                                app_config::CONFIG_PATH(), app_config::DB_PATH());
    }

    // Open, with the keyboard in the check button: what the user sees first.
    static AutostartOperations no_autostart() { return {[] { return false; }, [](bool) {}}; }

    bool ready(const SettingsDialog& d) { return d.is_open() && has_focus(ui, d.window(), d.check_button); }

    void press(const std::string& widget) {
        const int width = static_cast<int>(ui.call_int({"winfo", "width", widget}));
        const int height = static_cast<int>(ui.call_int({"winfo", "height", widget}));
        testing::click(ui, widget, width / 2, height / 2);
    }
    std::string var(const SettingsDialog& d) { return ui.call_string({"set", d.autostart_var}); }
};

TEST_F(SettingsDialogTest, TheBodyHasTheCheckButtonAndTheThreeMaintenanceButtons) {
    auto dialog = make(platform, no_autostart());
    std::map<std::string, std::string> seen;
    Steps steps(ui);
    steps.when([&] { return ready(*dialog); },
               [&] {
                   auto get = [&](const std::string& w, const char* option) {
                       return ui.call_string({w, "cget", option});
                   };
                   seen["title"] = ui.call_string({"wm", "title", dialog->window()});
                   seen["background"] = get(dialog->window(), "-background");
                   seen["check"] = get(dialog->check_button, "-text") + "|" + get(dialog->check_button, "-style");
                   seen["frame"] = get(dialog->maintenance_frame, "-text");
                   seen["buttons"] = get(dialog->open_folder_button, "-text") + "|" +
                                     get(dialog->open_config_button, "-text") + "|" +
                                     get(dialog->delete_button, "-text");
                   // The buttons are as wide as the frame's inside.
                   seen["widths"] = ui.call_string({"winfo", "width", dialog->open_folder_button}) + " " +
                                    ui.call_string({"winfo", "width", dialog->delete_button});
                   dialog->cancel();
               });
    steps.start();
    dialog->run();
    EXPECT_TRUE(steps.finished());
    EXPECT_EQ(seen["title"], "Einstellungen");
    EXPECT_EQ(seen["background"], "#2e2e2e");
    EXPECT_EQ(seen["check"], "Automatisch beim Anmelden starten|NoHover.TCheckbutton");
    EXPECT_EQ(seen["frame"], "Wartung & Fehlerbehebung");
    EXPECT_EQ(seen["buttons"], "Daten-Ordner öffnen|Konfigurationsdatei bearbeiten|Lokale Datenbank löschen...");
    const std::string widths = seen["widths"];
    EXPECT_EQ(widths.substr(0, widths.find(' ')), widths.substr(widths.find(' ') + 1));
    EXPECT_TRUE(boxes->shown.empty());
}

// The real autostart entry in a startup folder of the test's own.
TEST_F(SettingsDialogTest, OkAppliesTheCheckButtonAndEverythingElseDropsIt) {
#ifdef _WIN32
    GTEST_SKIP() << "the freedesktop autostart folder (XDG_CONFIG_HOME) is the X11 backend's; the Win32 backend's "
                    "Startup shortcut has its own tests";
#endif
    struct Case {
        const char* name;
        bool entry_before;  // one put there by hand
        bool tick;          // the user clicks the check button
        const char* close;  // "ok", "cancel" or "Escape"
        bool entry_after;
    };
    const Case cases[] = {
        {"tick and OK writes the entry", false, true, "ok", true},
        {"tick and Abbrechen writes nothing", false, true, "cancel", false},
        {"tick and Escape writes nothing", false, true, "Escape", false},
        {"OK unchanged keeps a hand-made entry", true, false, "ok", true},
        {"untick and OK removes it", true, true, "ok", false},
        {"untick and Abbrechen keeps it", true, true, "cancel", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string config_home = testing::make_temp_dir("dayweave-xdg-config");
        ScopedEnv xdg("XDG_CONFIG_HOME", config_home);
        const std::string entry = config_home + "/autostart/Dayweave.desktop";
        if (c.entry_before) {
            fs::create_directories(config_home + "/autostart");
            testing::write_file(entry, "von Hand");
        }
        boxes->shown.clear();
        auto dialog = make(real);
        std::string at_start, at_box;
        bool shown_while_box = true;
        boxes->on_show = [&](const Shown&) {
            at_box = var(*dialog);
            shown_while_box = ui.call_int({"winfo", "ismapped", dialog->window()}) != 0;
        };
        Steps steps(ui);
        steps.when([&] { return ready(*dialog); },
                   [&] {
                       at_start = var(*dialog);
                       if (c.tick) press(dialog->check_button);
                       const std::string close = c.close;
                       if (close == "Escape") press_key(ui, dialog->check_button, "Escape");
                       else press(dialog->window() + ".buttons." + close);
                   });
        steps.start();
        dialog->run();
        boxes->on_show = nullptr;
        EXPECT_TRUE(steps.finished());
        EXPECT_FALSE(dialog->is_open());
        EXPECT_EQ(at_start, c.entry_before ? "1" : "0");
        EXPECT_EQ(fs::exists(entry), c.entry_after);
        if (std::string(c.close) == "ok") {
            EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"info", dialog->window(), "Gespeichert",
                                                         "Einstellungen wurden erfolgreich gespeichert."}}));
            EXPECT_EQ(at_box, c.entry_after ? "1" : "0");
            EXPECT_FALSE(shown_while_box) << "the box comes after the dialog is hidden";
        } else {
            EXPECT_TRUE(boxes->shown.empty());
        }
        if (c.entry_before && c.entry_after) {
            EXPECT_EQ(testing::read_file(entry), "von Hand");
        }
        if (!c.entry_before && c.entry_after) {
            EXPECT_NE(testing::read_file(entry).find("Comment=Startet den Dayweave automatisch."), std::string::npos);
            EXPECT_EQ(capture.count("Autostart aktiviert."), 1u);
        }
        fs::remove_all(config_home);
    }
}

TEST_F(SettingsDialogTest, AFailingSetAutostartShowsItsTextInTheErrorBoxAndTheDialogCloses) {
#ifdef _WIN32
    GTEST_SKIP() << "the freedesktop autostart folder (XDG_CONFIG_HOME) is the X11 backend's; the Win32 backend's "
                    "Startup shortcut has its own tests";
#endif
    struct Case {
        const char* name;
        bool real_backend;
    };
    for (const Case& c : {Case{"scripted failure", false}, Case{"startup folder blocked by a file", true}}) {
        SCOPED_TRACE(c.name);
        const std::string config_home = testing::make_temp_dir("dayweave-xdg-config");
        ScopedEnv xdg("XDG_CONFIG_HOME", config_home);
        testing::write_file(config_home + "/autostart", "eine Datei, kein Ordner");
        boxes->shown.clear();
        auto dialog = c.real_backend ? make(real)
                                     : make(platform, AutostartOperations{[] { return false; }, [](bool) {
                                                                             throw std::runtime_error("kein Platz");
                                                                         }});
        Steps steps(ui);
        steps.when([&] { return ready(*dialog); },
                   [&] {
                       press(dialog->check_button);
                       press(dialog->window() + ".buttons.ok");
                   });
        steps.start();
        dialog->run();
        EXPECT_TRUE(steps.finished());
        EXPECT_FALSE(dialog->is_open());
        ASSERT_EQ(boxes->shown.size(), 1u);
        const Shown& box = boxes->shown[0];
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.parent, dialog->window());
        EXPECT_EQ(box.title, "Fehler");
        const std::string lead_in = "Autostart konnte nicht geändert werden:\n";
        if (c.real_backend) {
            EXPECT_EQ(box.message.rfind(lead_in, 0), 0u) << box.message;
            EXPECT_GT(box.message.size(), lead_in.size()) << "the failure's own text follows";
            EXPECT_TRUE(fs::is_regular_file(config_home + "/autostart"));
        } else {
            EXPECT_EQ(box.message, lead_in + "kein Platz");
        }
        fs::remove_all(config_home);
    }
}

// "Als abwesend gelten nach [field] Minuten": the field shows what is stored,
// takes digits up to a day key by key, and OK stores a changed value.
TEST_F(SettingsDialogTest, TheAwayMinutesShowWhatIsStoredAndOkStoresWhatWasTyped) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // none: no database at all
        std::string shown;
        std::optional<std::string> typed;  // into the emptied field; none: left as it is
        std::string field;                 // what the field holds then
        const char* close;                 // "ok", "cancel" or "Escape"
        std::string stored_after;          // "" for nothing stored
    };
    const Case cases[] = {
        {"nothing stored shows the default", std::nullopt, "10", "25", "25", "ok", "25"},
        {"letters are refused", "3", "3", "x5b", "5", "ok", "5"},
        {"more than a day is refused", "3", "3", "2000", "200", "ok", "200"},
        {"a leading zero counts in tens", "3", "3", "09", "09", "ok", "9"},
        {"0 for never", "3", "3", "0", "0", "ok", "0"},
        {"Abbrechen keeps the stored value", "3", "3", "7", "7", "cancel", "3"},
        {"Escape keeps the stored value", "3", "3", "7", "7", "Escape", "3"},
        {"no number stored shows the default and OK leaves it", "zehn", "10", std::nullopt, "10", "ok", "zehn"},
    };
    const std::string key = settings_manager::AWAY_THRESHOLD_KEY;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(app_config::DB_PATH());
        if (c.stored) settings_manager::save_setting(key, *c.stored);
        boxes->shown.clear();
        auto dialog = make(platform, no_autostart());
        std::string shown, field, sentence;
        Steps steps(ui);
        steps.when([&] { return ready(*dialog); },
                   [&] {
                       shown = ui.call_string({dialog->away_entry, "get"});
                       // The sentence with the field in its middle, left to right.
                       const std::string row = ui.call_string({"winfo", "parent", dialog->away_entry});
                       for (const tk::Obj& w : ui.call({"pack", "slaves", row}).elements()) {
                           const std::string path = w.str();
                           sentence += (path == dialog->away_entry ? std::string("[]")
                                                                   : ui.call_string({path, "cget", "-text"})) +
                                       "|";
                       }
                       ui.call({"focus", dialog->away_entry});
                   })
            .when([&] { return has_focus(ui, dialog->window(), dialog->away_entry); },
                  [&] {
                      if (c.typed) {
                          press_key(ui, dialog->away_entry, "End");
                          for (int i = 0; i < 4; ++i) press_key(ui, dialog->away_entry, "BackSpace");
                          testing::type_text(ui, dialog->away_entry, *c.typed);
                      }
                      field = ui.call_string({dialog->away_entry, "get"});
                      const std::string close = c.close;
                      if (close == "Escape") press_key(ui, dialog->away_entry, "Escape");
                      else press(dialog->window() + ".buttons." + close);
                  });
        steps.start();
        dialog->run();
        EXPECT_TRUE(steps.finished());
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(sentence, "Als abwesend gelten nach|[]|Minuten|");
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(settings_manager::load_setting(key), c.stored_after);
        if (std::string(c.close) == "ok") {
            EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"info", dialog->window(), "Gespeichert",
                                                         "Einstellungen wurden erfolgreich gespeichert."}}));
        } else {
            EXPECT_TRUE(boxes->shown.empty());
        }
    }
}

TEST_F(SettingsDialogTest, AnEmptyMinutesFieldIsRefusedAndTheDialogStaysOpen) {
    settings_manager::save_setting(settings_manager::AWAY_THRESHOLD_KEY, "3");
    std::vector<bool> applied;
    auto dialog = make(platform, AutostartOperations{[] { return false; }, [&](bool on) { applied.push_back(on); }});
    bool open_after_ok = false;
    Steps steps(ui);
    steps.when([&] { return ready(*dialog); }, [&] { ui.call({"focus", dialog->away_entry}); })
        .when([&] { return has_focus(ui, dialog->window(), dialog->away_entry); },
              [&] {
                  press_key(ui, dialog->away_entry, "End");
                  press_key(ui, dialog->away_entry, "BackSpace");
                  press(dialog->window() + ".buttons.ok");
                  open_after_ok = dialog->is_open();
                  press_key(ui, dialog->check_button, "Escape");
              });
    steps.start();
    dialog->run();
    EXPECT_TRUE(steps.finished());
    EXPECT_TRUE(open_after_ok);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"error", dialog->window(), "Fehler",
                                                 "Bitte die Minuten angeben, nach denen die Zeit ohne Eingabe als "
                                                 "abwesend gilt (0 bis 1440, 0 für nie)."}}));
    EXPECT_EQ(settings_manager::load_setting(settings_manager::AWAY_THRESHOLD_KEY), "3");
}

// The database can't be written: the minutes say why in their own box, and
// the start at login is applied all the same.
TEST_F(SettingsDialogTest, MinutesThatCannotBeSavedShowWhyAndAutostartIsStillApplied) {
    const std::string db = app_config::DB_PATH();
    fs::remove_all(db);
    fs::create_directories(db + "/inhalt");  // a folder where the file belongs
    std::vector<bool> applied;
    auto dialog = make(platform, AutostartOperations{[] { return false; }, [&](bool on) { applied.push_back(on); }});
    std::string shown;
    Steps steps(ui);
    steps.when([&] { return ready(*dialog); },
               [&] {
                   shown = ui.call_string({dialog->away_entry, "get"});
                   press(dialog->check_button);
                   ui.call({"focus", dialog->away_entry});
               })
        .when([&] { return has_focus(ui, dialog->window(), dialog->away_entry); },
              [&] {
                  testing::type_text(ui, dialog->away_entry, "5");
                  press(dialog->window() + ".buttons.ok");
              });
    steps.start();
    dialog->run();
    EXPECT_TRUE(steps.finished());
    EXPECT_FALSE(dialog->is_open());
    EXPECT_EQ(shown, "10") << "unreadable: the default";
    EXPECT_EQ(applied, std::vector<bool>{true});
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].kind, "error");
    EXPECT_EQ(boxes->shown[0].parent, dialog->window());
    EXPECT_EQ(boxes->shown[0].title, "Fehler");
    const std::string lead_in = "Die Abwesenheitsgrenze konnte nicht gespeichert werden:\n";
    EXPECT_EQ(boxes->shown[0].message.rfind(lead_in + "Datenbank kann nicht geöffnet werden: " + db, 0), 0u)
        << boxes->shown[0].message;
    EXPECT_TRUE(fs::is_directory(db + "/inhalt"));
    fs::remove_all(db);
}

// Return goes to the dialog, not to the button that has the keyboard.
TEST_F(SettingsDialogTest, ReturnOnAMaintenanceButtonRunsOk) {
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        boxes->shown.clear();
        platform->opened.clear();
        std::vector<bool> applied;
        auto dialog = make(platform, AutostartOperations{[] { return false; }, [&](bool on) { applied.push_back(on); }});
        const std::string* buttons[] = {&dialog->open_folder_button, &dialog->open_config_button,
                                        &dialog->delete_button};
        Steps steps(ui);
        steps.when([&] { return ready(*dialog); },
                   [&] {
                       press(dialog->check_button);
                       ui.call({"focus", *buttons[which]});
                   })
            .when([&] { return has_focus(ui, dialog->window(), *buttons[which]); },
                  [&] { press_key(ui, *buttons[which], "Return"); });
        steps.start();
        dialog->run();
        EXPECT_TRUE(steps.finished());
        EXPECT_FALSE(dialog->is_open());
        EXPECT_EQ(applied, std::vector<bool>{true});
        EXPECT_TRUE(platform->opened.empty());
        EXPECT_EQ(boxes->shown, (std::vector<Shown>{{"info", dialog->window(), "Gespeichert",
                                                     "Einstellungen wurden erfolgreich gespeichert."}}));
    }
}

// A real default handler, installed for the session, gets the folder and the file.
TEST_F(SettingsDialogTest, OpenFolderAndOpenFileReachTheDefaultHandlerAndTheDialogStaysOpen) {
#ifdef _WIN32
    GTEST_SKIP() << "the recording handler is installed through the freedesktop folders; Windows keeps its "
                    "handlers in the registry, and the Win32 backend's own tests open files through the shell";
#else
    // The session's folders of the temporary home, set before GIO first
    // looks at them (it reads them once per process).
    ScopedEnv data("XDG_DATA_HOME", home.path() + "/.local/share");
    ScopedEnv config("XDG_CONFIG_HOME", home.path() + "/.config");
    std::optional<testing::TestOpener> opener = testing::TestOpener::install();
    ASSERT_TRUE(opener) << "needs the private session of tools/with-test-session.sh";
    write_config(Json::object());
    auto dialog = make(real, no_autostart());
    bool open_after_both = false;
    Steps steps(ui, 20000);
    steps.when([&] { return ready(*dialog); }, [&] { press(dialog->open_folder_button); })
        .when([&] { return opener->opened(app_config::APP_DIR(), 0); }, [&] { press(dialog->open_config_button); })
        .when([&] { return opener->opened(app_config::CONFIG_PATH(), 0); },
              [&] {
                  open_after_both = dialog->is_open();
                  press_key(ui, dialog->check_button, "Escape");
              });
    steps.start();
    dialog->run();
    EXPECT_TRUE(steps.finished());
    EXPECT_TRUE(open_after_both);
    EXPECT_TRUE(boxes->shown.empty());
#endif
}

TEST_F(SettingsDialogTest, AnOpenThatFailsShowsTheFailuresTextAndTheDialogStaysOpen) {
    struct Case {
        const char* name;
        bool folder;        // the folder button, else the file button
        bool real_backend;  // else the scripted failure "kein Dateimanager"
    };
    const Case cases[] = {
        {"folder, scripted", true, false},
        {"file, scripted", false, false},
        {"file missing, real handler lookup", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->shown.clear();
        fs::remove(app_config::CONFIG_PATH());
        platform->on_shell_open = [](const std::string&) { throw std::runtime_error("kein Dateimanager"); };
        auto dialog = make(c.real_backend ? real : platform, no_autostart());
        bool open_after = false;
        Steps steps(ui);
        steps.when([&] { return ready(*dialog); },
                   [&] {
                       press(c.folder ? dialog->open_folder_button : dialog->open_config_button);
                       open_after = dialog->is_open();
                       press_key(ui, dialog->check_button, "Escape");
                   });
        steps.start();
        dialog->run();
        EXPECT_TRUE(steps.finished());
        EXPECT_TRUE(open_after);
        ASSERT_EQ(boxes->shown.size(), 1u);
        const Shown& box = boxes->shown[0];
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.parent, dialog->window());
        EXPECT_EQ(box.title, "Fehler");
        const std::string lead_in = c.folder ? "Verzeichnis konnte nicht geöffnet werden:\n"
                                             : "Konfigurationsdatei konnte nicht geöffnet werden:\n";
        if (c.real_backend) {
            EXPECT_EQ(box.message.rfind(lead_in, 0), 0u) << box.message;
            // GIO's own text names the file it could not look at.
            EXPECT_NE(box.message.find(app_config::CONFIG_PATH()), std::string::npos) << box.message;
        } else {
            EXPECT_EQ(box.message, lead_in + "kein Dateimanager");
        }
    }
}

// The dialog's owner stands in for the main window here: a toplevel of its own.
TEST_F(SettingsDialogTest, DeletingTheDatabaseAsksThenDeletesOrSaysWhy) {
    struct Case {
        const char* name;
        bool answer;
        const char* present;  // "file", "folder" or "nothing" at the database path
        const char* second_box;  // title of the box after the question, or ""
    };
    const Case cases[] = {
        {"No deletes nothing", false, "file", ""},
        {"gone already", true, "nothing", "Hinweis"},
        {"refused", true, "folder", "Fehler"},
        {"deleted with its journal, the owner goes", true, "file", "Erfolg"},
    };
    const std::string db = app_config::DB_PATH();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes->shown.clear();
        boxes->answers = {c.answer};
        fs::remove_all(db);
        fs::remove(db + "-journal");
        const std::string present = c.present;
        if (present == "file") {
            Database(db).execute("CREATE TABLE t (x)");
            testing::write_file(db + "-journal", "alt");
        } else if (present == "folder") {
            fs::create_directories(db + "/inhalt");
        }
        ui.call({"toplevel", ".haupt"});
        ui.call({"wm", "geometry", ".haupt", "600x400+100+100"});
        ui.call({"update"});
        auto dialog = make(platform, no_autostart(), ".haupt");
        bool open_after = false;
        Steps steps(ui);
        steps.when([&] { return ready(*dialog); },
                   [&] {
                       press(dialog->delete_button);
                       open_after = dialog->is_open();
                       if (open_after) press_key(ui, dialog->check_button, "Escape");
                   });
        steps.start();
        dialog->run();
        EXPECT_TRUE(steps.finished());
        const std::string second = c.second_box;
        const bool deleted = second == "Erfolg";
        EXPECT_EQ(open_after, !deleted);
        EXPECT_EQ(dialog->database_deleted, deleted);
        EXPECT_EQ(ui.call_int({"winfo", "exists", ".haupt"}) != 0, !deleted);
        ASSERT_GE(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0], (Shown{"yesno", dialog->window(), DELETE_QUESTION_TITLE, DELETE_QUESTION}));
        ASSERT_EQ(boxes->shown.size(), second.empty() ? 1u : 2u);
        if (second == "Hinweis") {
            EXPECT_EQ(boxes->shown[1],
                      (Shown{"info", dialog->window(), "Hinweis", "Die Datenbank existiert bereits nicht mehr."}));
        }
        if (second == "Erfolg") {
            EXPECT_EQ(boxes->shown[1], (Shown{"info", dialog->window(), "Erfolg",
                                              "Die Datenbank wurde gelöscht. Die Anwendung wird jetzt beendet."}));
        }
        if (second == "Fehler") {
            const std::string lead_in = "Datenbank konnte nicht gelöscht werden:\n";
            EXPECT_EQ(boxes->shown[1].kind, "error");
            EXPECT_EQ(boxes->shown[1].title, "Fehler");
            EXPECT_EQ(boxes->shown[1].message.rfind(lead_in + db, 0), 0u) << boxes->shown[1].message;
            EXPECT_TRUE(fs::is_directory(db + "/inhalt"));
        }
        if (present == "file") {
            EXPECT_EQ(fs::exists(db), !deleted);
            EXPECT_EQ(fs::exists(db + "-journal"), !deleted);
        }
        if (ui.call_int({"winfo", "exists", ".haupt"})) ui.call({"destroy", ".haupt"});
    }
    fs::remove_all(db);
}

}  // namespace
}  // namespace dayweave
