// The program's dialogs and boxes as the window manager sees them, in the
// real program driven by pointer and keyboard through the X server: whom
// each one stands over (WM_TRANSIENT_FOR) and whose it is (WM_CLASS).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/child_process.hpp"
#include "support/fake_input.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

// A step that must succeed for the rest of a test to mean anything.
void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// A window as a property holding it reads: its 32 bits.
std::string as_property(xcb_window_t w) { return std::string(reinterpret_cast<const char*>(&w), sizeof w); }

class DialogWindowsTest : public ::testing::Test {
protected:
    std::string home = testing::make_temp_dir("dayweave-e2e-dialogs");
    std::string runtime = testing::make_temp_dir("dayweave-run");
    testing::XTestClient x;
    testing::FakeInput input{x.connection(), x.root()};
    std::unique_ptr<testing::ChildProcess> program;
    xcb_window_t main = 0;

    void TearDown() override {
        program.reset();  // killed if a failed step left it running
        fs::remove_all(home);
        fs::remove_all(runtime);
    }

    void start() {
        program = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{DAYWEAVE_APP_PATH},
            std::map<std::string, std::optional<std::string>>{
                {"HOME", home}, {"XDG_RUNTIME_DIR", runtime}, {"XDG_CONFIG_HOME", home + "/.config"}},
            DAYWEAVE_BUILD_DIR);
        require(testing::wait_for([&] { return (main = x.viewable_toplevel("Dayweave")) != 0; }, 15000),
                "no main window: " + program->read_all(1000));
    }
    void stop() {
        program->signal(SIGTERM);
        EXPECT_EQ(program->wait(10000), 0);
    }

    // A click on the gear at the right end of the navigation bar, until the
    // settings dialog shows and holds the keyboard. The bar keeps 10 pixels
    // inside the window on the right and 20 above, the gear 10 more beside.
    xcb_window_t open_settings() {
        xcb_window_t dialog = 0;
        require(testing::wait_for([&] {
            auto* g = xcb_get_geometry_reply(x.connection(), xcb_get_geometry(x.connection(), main), nullptr);
            if (!g) return false;
            input.move_to(g->x + g->width - 10 - 10 - 12, g->y + 20 + 12);
            std::free(g);
            input.click(1);
            return testing::wait_for([&] { return (dialog = x.viewable_toplevel("Einstellungen")) != 0; }, 1000);
        }, 10000), "no settings dialog");
        require(testing::wait_for([&] { return x.is_ancestor_or_self(dialog, x.input_focus()); }, 5000),
                "the settings dialog never took the keyboard");
        return dialog;
    }

    // The box of that title once it shows.
    xcb_window_t box(const std::string& title) {
        xcb_window_t found = 0;
        require(testing::wait_for([&] { return (found = x.viewable_toplevel(title)) != 0; }, 5000), "no box " + title);
        return found;
    }
    // The box takes the keyboard a moment after it shows: the key is pressed
    // until the box has gone.
    void close_with(xcb_window_t box, const std::string& key) {
        require(testing::wait_for([&] {
            input.key(key);
            return testing::wait_for([&] { return !x.is_viewable(box); }, 200);
        }, 5000), "the box stayed open");
    }
};

// A box asked for by the open settings dialog stands over that dialog; the
// box after OK, when the dialog has already gone from the screen, stands
// over the main window instead of dropping behind it unseen.
TEST_F(DialogWindowsTest, EachBoxStandsOverTheProgramsWindowOnScreen) {
    start();
    const xcb_window_t settings = open_settings();
    // Check button, the away minutes, "Daten-Ordner öffnen", "Konfigurationsdatei bearbeiten",
    // "Lokale Datenbank löschen...".
    for (int i = 0; i < 4; ++i) input.key("Tab");
    input.key("space");
    const xcb_window_t question = box("Datenbank wirklich löschen?");
    EXPECT_EQ(x.property_bytes(question, "WM_TRANSIENT_FOR", "WINDOW"), as_property(settings));
    close_with(question, "Escape");  // "Nein"
    EXPECT_TRUE(fs::exists(home + "/Dayweave/dayweave_5min.db"));

    require(testing::wait_for([&] { return x.is_ancestor_or_self(settings, x.input_focus()); }, 5000),
            "the keyboard did not come back to the settings dialog");
    input.key("Return");  // OK
    const xcb_window_t saved = box("Gespeichert");
    EXPECT_FALSE(x.is_viewable(settings));
    EXPECT_EQ(x.property_bytes(saved, "WM_TRANSIENT_FOR", "WINDOW"), as_property(main));
    close_with(saved, "Return");
    stop();
}

// The settings dialog is the program's own to the window manager and the
// taskbar: it has the main window's WM_CLASS.
TEST_F(DialogWindowsTest, TheSettingsDialogCarriesTheProgramsWindowClass) {
    start();
    const xcb_window_t settings = open_settings();
    EXPECT_EQ(x.property_bytes(settings, "WM_CLASS"), std::string("dayweave\0Dayweave\0", 18));
    EXPECT_EQ(x.property_bytes(settings, "WM_CLASS"), x.property_bytes(main, "WM_CLASS"));
    input.key("Escape");
    require(testing::wait_for([&] { return !x.is_viewable(settings); }, 5000), "the dialog stayed open");
    stop();
}

}  // namespace
}  // namespace dayweave
