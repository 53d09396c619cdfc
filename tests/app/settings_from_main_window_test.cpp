// The settings dialog as the program opens it: from the gear button of the
// main window, over the running event loop and the sampler.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/dayweave_app.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/app_loop.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using Shown = RecordingMessageBox::Shown;
using testing::Steps;

// The first widget under `parent` of `kind` showing `text`, or "".
std::string find_widget(tk::Interp& ui, const std::string& parent, const std::string& kind, const std::string& text) {
    for (const tk::Obj& child : ui.call({"winfo", "children", parent}).elements(ui.raw())) {
        const std::string path = child.str();
        if (ui.call_string({"winfo", "class", path}) == kind && ui.call_string({path, "cget", "-text"}) == text)
            return path;
        if (std::string found = find_widget(ui, path, kind, text); !found.empty()) return found;
    }
    return {};
}

void press(tk::Interp& ui, const std::string& widget) {
    const int width = static_cast<int>(ui.call_int({"winfo", "width", widget}));
    const int height = static_cast<int>(ui.call_int({"winfo", "height", widget}));
    testing::click(ui, widget, width / 2, height / 2);
}

class SettingsFromMainWindowTest : public ::testing::Test {
protected:
    testing::PrivateDisplay display;
    testing::TempHome home;
    testing::DiagCapture capture;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<RecordingMessageBox> boxes = std::make_shared<RecordingMessageBox>();
    std::string cwd = testing::make_temp_dir("dayweave-cwd");
    testing::WorkingDir working_dir{cwd};
    std::string channel = testing::make_temp_dir("dayweave-channel");
    std::string startup = testing::make_temp_dir("dayweave-startup");

    void SetUp() override {
        app_config::load();
        platform->startup_folder = startup;
    }
    void TearDown() override {
        fs::remove_all(channel);
        fs::remove_all(startup);
    }

    AppServices services(std::function<void(DayweaveApp&)> on_running) {
        AppServices s;
        s.platform = platform;
        s.channel_dir = channel;
        s.message_box = boxes;
        s.on_running = testing::failing_on_throw(std::move(on_running));
        return s;
    }

    // The gear button, clicked from a timer of its own: the dialog's modal
    // wait runs inside that click while the steps go on.
    static void click_gear(DayweaveApp& a) {
        const std::string gear = find_widget(*a.root, ".", "TButton", "\u2699\uFE0F");
        ASSERT_FALSE(gear.empty());
        a.root->after(0, [&a, gear] { press(*a.root, gear); });
    }
    bool logged(const std::string& part) const {
        for (const std::string& line : capture.lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    static std::string open_dialog(DayweaveApp& a) {
        for (const std::string& w : testing::open_toplevels(*a.root))
            if (a.root->call_int({"winfo", "ismapped", w}) && a.root->call_string({"wm", "title", w}) == "Einstellungen")
                return w;
        return {};
    }
};

TEST_F(SettingsFromMainWindowTest, TheGearOpensTheDialogOverTheMainWindowAndOkTurnsAutostartOn) {
    std::unique_ptr<Steps> steps;
    std::string dialog, transient_for;
    DayweaveApp app(services([&](DayweaveApp& a) {
        steps = std::make_unique<Steps>(*a.root);
        steps->then([&] { click_gear(a); })
            .when([&] { return !(dialog = open_dialog(a)).empty(); },
                  [&] {
                      transient_for = a.root->call_string({"wm", "transient", dialog});
                      press(*a.root, find_widget(*a.root, dialog, "TCheckbutton", "Automatisch beim Anmelden starten"));
                      press(*a.root, find_widget(*a.root, dialog, "TButton", "OK"));
                  })
            .when([&] { return open_dialog(a).empty(); }, [&] { a.exit_app(); });
        steps->start();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_TRUE(steps && steps->finished());
    steps.reset();
    EXPECT_EQ(transient_for, ".");
    ASSERT_EQ(platform->shortcuts.size(), 1u);
    EXPECT_EQ(platform->shortcuts[0].path, startup + testing::native_path("/Dayweave.desktop"));
    EXPECT_EQ(boxes->shown,
              (std::vector<Shown>{{"info", dialog, "Gespeichert", "Einstellungen wurden erfolgreich gespeichert."}}));
}

// A block the sampler could not insert is kept for the exit, which would
// otherwise write it into a new database at the old place.
TEST_F(SettingsFromMainWindowTest, DeletingTheDatabaseEndsTheProgramAndNoNewDatabaseAppears) {
    const std::string db = app_config::DB_PATH();
    settings_manager::setup_database();
    {
        Database refuse(db);
        refuse.execute("CREATE TRIGGER refuse BEFORE INSERT ON activity_events BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END");
        refuse.commit();
    }
    testing::write_file(db + "-journal", "alt");
    boxes->answers = {true};
    std::unique_ptr<Steps> steps;
    std::string dialog;
    DayweaveApp app(services([&](DayweaveApp& a) {
        steps = std::make_unique<Steps>(*a.root);
        steps->when([&] { return logged("konnte nicht gespeichert werden: abgelehnt"); }, [&] { click_gear(a); })
            .when([&] { return !(dialog = open_dialog(a)).empty(); },
                  [&] { press(*a.root, find_widget(*a.root, dialog, "TButton", "Lokale Datenbank löschen...")); });
        steps->start();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_TRUE(steps && steps->finished());
    steps.reset();
    EXPECT_FALSE(app.root->main_window_exists());
    EXPECT_EQ(boxes->shown,
              (std::vector<Shown>{
                  {"yesno", dialog, "Datenbank wirklich löschen?",
                   "Sind Sie sicher? Alle lokal gespeicherten Zeiteinträge werden unwiderruflich gelöscht. Die "
                   "Anwendung muss danach neu gestartet werden."},
                  {"info", dialog, "Erfolg", "Die Datenbank wurde gelöscht. Die Anwendung wird jetzt beendet."}}));
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(db + "-journal"));
}

// The sampler holds its connection between blocks; the deletion closes it,
// since a system that refuses to delete an open file would keep the data.
TEST_F(SettingsFromMainWindowTest, DeletingTheDatabaseClosesTheSamplersConnection) {
    const std::string db = app_config::DB_PATH();
    boxes->answers = {true};
    std::unique_ptr<Steps> steps;
    std::string dialog;
    bool held_before = false;
    DayweaveApp app(services([&](DayweaveApp& a) {
        steps = std::make_unique<Steps>(*a.root);
        steps->when([&] { return held_before = testing::held_open(db); }, [&] { click_gear(a); })
            .when([&] { return !(dialog = open_dialog(a)).empty(); },
                  [&] { press(*a.root, find_widget(*a.root, dialog, "TButton", "Lokale Datenbank löschen...")); });
        steps->start();
    }));
    EXPECT_EQ(app.start(), 0);
    EXPECT_TRUE(steps && steps->finished());
    steps.reset();
    EXPECT_TRUE(held_before);
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(testing::held_open(db));
}

}  // namespace
}  // namespace dayweave
