#include "dialogs/message_box.hpp"

#include <gtest/gtest.h>

#include <string>

#include "dialogs/dialog_test_support.hpp"
#include "support/message_box_window.hpp"

namespace dayweave {
namespace {

using testing::DialogTest;

class MessageBoxTest : public DialogTest {
protected:
    // A window as the dialogs make them: a child of its opener, of the main
    // window's class, shown or hidden.
    void open_window(const std::string& path, bool shown) {
        ui.call({"toplevel", path, "-class", ui.call_string({"winfo", "class", "."})});
        if (!shown) ui.call({"wm", "withdraw", path});
        ui.call({"update"});
    }

    // What Tk made of a real box while it showed; the box is then closed
    // with its button, as the user would.
    struct SeenBox {
        bool shown = false;
        std::string transient = "?";
        std::string topmost = "?";
    };
    SeenBox show_real_box(const std::string& asked_by) {
        SeenBox seen;
        testing::Steps steps(ui);
        steps.when([&] { return testing::shown_message_box(ui).has_value(); },
                   [&] {
                       const testing::ShownMessageBox box = *testing::shown_message_box(ui);
                       seen.shown = true;
                       seen.transient = box.owner;
                       seen.topmost = box.topmost ? "1" : "0";
                       testing::answer_message_box(ui, "ok");
                   });
        steps.start();
        TkMessageBox(ui).info(asked_by, "Gespeichert", "Einstellungen wurden erfolgreich gespeichert.");
        EXPECT_TRUE(steps.finished());
        return seen;
    }
};

TEST_F(MessageBoxTest, TheOwnerIsTheInnermostDialogOnScreenElseTheMainWindow) {
    struct Case {
        const char* name;
        bool main_shown, dialog_shown, inner_shown;
        const char* owner;
    };
    const Case cases[] = {
        {"main window alone", true, false, false, "."},
        {"a dialog open", true, true, false, ".dayweave"},
        {"a dialog opened from a dialog", true, true, true, ".dayweave.dayweave"},
        {"a dialog whose opener is hidden", true, false, true, ".dayweave.dayweave"},
        {"the main window hidden", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::destroy_open_toplevels(ui);
        show_parent(200, 150, 800, 600);
        open_window(".dayweave", c.dialog_shown);
        open_window(".dayweave.dayweave", c.inner_shown);
        if (!c.main_shown) ui.call({"wm", "withdraw", "."});
        ui.call({"update"});
        EXPECT_EQ(shown_owner(ui), c.owner);
    }
}

// The settings dialog has hidden itself when it reports that it saved: the
// box goes over the main window, not under it with the hidden dialog.
TEST_F(MessageBoxTest, ABoxAskedForByAHiddenDialogStandsOverTheMainWindow) {
    open_window(".dayweave", false);
    SeenBox seen = show_real_box(".dayweave");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.transient, ".");
    EXPECT_EQ(seen.topmost, "0");
}

// Hidden to the tray, the program has no window a box could stand over:
// the box stands alone and above the other programs' windows.
TEST_F(MessageBoxTest, WithTheMainWindowHiddenTheBoxStandsAloneAndOnTop) {
    ui.call({"wm", "withdraw", "."});
    ui.call({"update"});
    SeenBox seen = show_real_box(".");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.transient, "");
    EXPECT_EQ(seen.topmost, "1");
}

}  // namespace
}  // namespace dayweave
