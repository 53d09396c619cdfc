#include "dialogs/base_dialog.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <map>
#include <cstdlib>

#include "dialogs/dialog_colors.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

using testing::DialogTest;
using testing::focus_of;
using testing::press_key;
using testing::Steps;
using testing::type_text;

// A small dialog of the family: a field, a multi-line note, the standard row.
class NoteDialog : public ResultDialog<std::string> {
public:
    NoteDialog(DialogHost host, std::string title = "Notiz")
        : ResultDialog(std::move(host), std::move(title), main_window_colors()) {}

    std::string field, note;
    int applied = 0;
    bool fail_apply = false;

protected:
    std::string body(const std::string& master) override {
        BaseDialog::body(master);
        field = master + ".field";
        note = master + ".note";
        ui.call({"ttk::entry", field, "-style", "Dark.TEntry"});
        ui.call({"text", note, "-height", 3, "-width", 20});
        ui.call({"pack", field});
        ui.call({"pack", note});
        return field;
    }
    void apply() override {
        ++applied;
        if (fail_apply) throw std::runtime_error("kaputt");
        result = ui.call_string({field, "get"}) + "|" + ui.call_string({note, "get", "1.0", "end-1c"});
    }
};

class BaseDialogTest : public DialogTest {
protected:
    // Open with the focus in the dialog's first field: what the user sees.
    static bool ready(tk::Interp& ui, const NoteDialog& d) { return d.is_open() && testing::has_focus(ui, d.window(), d.field); }

    int root_x(const std::string& w) { return static_cast<int>(ui.call_int({"winfo", "rootx", w})); }
    int root_y(const std::string& w) { return static_cast<int>(ui.call_int({"winfo", "rooty", w})); }
    int req_width(const std::string& w) { return static_cast<int>(ui.call_int({"winfo", "reqwidth", w})); }
    int req_height(const std::string& w) { return static_cast<int>(ui.call_int({"winfo", "reqheight", w})); }
};

TEST_F(BaseDialogTest, ReturnConfirmsFromEveryWidgetAfterTheWidgetsOwnHandling) {
    struct Case {
        const char* target;  // which widget has the focus
        const char* typed;
        const char* expected;
    };
    // In the note, Return first inserts its line break, then confirms.
    const Case cases[] = {{"field", "abc", "abc|"}, {"note", "xy", "|xy\n"}, {"cancel", "", "|"}, {"ok", "", "|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        NoteDialog dialog(host());
        std::string target;
        Steps steps(ui);
        steps.when([&] { return ready(ui, dialog); },
                   [&] {
                       std::string t = c.target;
                       target = t == "field"  ? dialog.field
                                : t == "note" ? dialog.note
                                              : dialog.window() + ".buttons." + t;
                       ui.call({"focus", target});
                   })
            .when([&] { return focus_of(ui) == target; },
                  [&] {
                      type_text(ui, target, c.typed);
                      press_key(ui, target, "Return");
                  });
        steps.start();
        dialog.run();
        EXPECT_TRUE(steps.finished());
        EXPECT_EQ(dialog.applied, 1);
        EXPECT_EQ(dialog.result, std::optional<std::string>(c.expected));
        EXPECT_FALSE(dialog.is_open());
        EXPECT_TRUE(ui.run_until([&] { return focus_of(ui) == "."; }, 3000)) << "focus: " << focus_of(ui);
    }
}

TEST_F(BaseDialogTest, EscapeTheCloseBoxAndAbbrechenCloseWithoutApplyAndGiveTheFocusBack) {
    testing::XTestClient x;
    const std::vector<std::string> ways = {"escape_in_field", "escape_in_note", "close_box_message",
                                           "close_protocol", "abbrechen_button"};
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        NoteDialog dialog(host());
        Steps steps(ui);
        steps.when([&] { return ready(ui, dialog); },
                   [&] {
                       type_text(ui, dialog.field, "abc");
                       if (way == "escape_in_field") press_key(ui, dialog.field, "Escape");
                       if (way == "escape_in_note") ui.call({"focus", dialog.note});
                       if (way == "close_box_message") {
                           // What the window manager sends for the title bar's close box.
                           x.send_delete_window(static_cast<xcb_window_t>(
                               std::stoul(ui.call_string({"wm", "frame", dialog.window()}), nullptr, 0)));
                       }
                       if (way == "close_protocol")
                           ui.call({"eval", ui.call({"wm", "protocol", dialog.window(), "WM_DELETE_WINDOW"})});
                       if (way == "abbrechen_button") ui.call({dialog.window() + ".buttons.cancel", "invoke"});
                   });
        if (way == "escape_in_note")
            steps.when([&] { return focus_of(ui) == dialog.note; }, [&] { press_key(ui, dialog.note, "Escape"); });
        steps.start();
        dialog.run();
        EXPECT_TRUE(steps.finished());
        EXPECT_EQ(dialog.applied, 0);
        EXPECT_FALSE(dialog.result);
        EXPECT_FALSE(dialog.is_open());
        EXPECT_TRUE(ui.run_until([&] { return focus_of(ui) == "."; }, 3000)) << "focus: " << focus_of(ui);
    }
}

TEST_F(BaseDialogTest, TheBaseResetsTheResultAndAFailingApplyStillCloses) {
    {
        NoteDialog dialog(host());
        dialog.result = "von vorher";
        Steps steps(ui);
        steps.when([&] { return ready(ui, dialog); }, [&] { press_key(ui, dialog.field, "Escape"); });
        steps.start();
        dialog.run();
        EXPECT_FALSE(dialog.result);
    }
    {
        NoteDialog dialog(host());
        dialog.fail_apply = true;
        Steps steps(ui);
        steps.when([&] { return ready(ui, dialog); }, [&] { press_key(ui, dialog.field, "Return"); });
        steps.start();
        dialog.run();
        EXPECT_TRUE(steps.finished());
        EXPECT_EQ(dialog.applied, 1);
        EXPECT_FALSE(dialog.result);
        EXPECT_FALSE(dialog.is_open());
        EXPECT_EQ(capture.count("Fehler beim Übernehmen des Dialogs: kaputt"), 1u);
    }
}

TEST_F(BaseDialogTest, TheWaitIsANestedLoopWithAGrabWhileTimersGoOn) {
    NoteDialog dialog(host(), "Mein Titel");
    // Scheduled by the main window before the dialog opens, like its refresh.
    bool fired_while_open = false;
    ui.after(300, [&] { fired_while_open = dialog.is_open(); });
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        if (ticks < 1000) ui.after(20, tick);
    };
    ui.after(20, tick);
    std::map<std::string, std::string> seen;
    int ticks_when_opened = 0;
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); }, [&] { ticks_when_opened = ticks; })
        .when([&] { return fired_while_open; },
              [&] {
                  seen["grab"] = ui.call_string({"grab", "current"});
                  seen["status"] = ui.call_string({"grab", "status", dialog.window()});
                  seen["transient"] = ui.call_string({"wm", "transient", dialog.window()});
                  seen["title"] = ui.call_string({"wm", "title", dialog.window()});
                  seen["maxsize"] = ui.call_string({"wm", "maxsize", dialog.window()});
                  seen["toplevel parent"] = ui.call_string({"winfo", "parent", dialog.window()});
                  ui.call({dialog.window() + ".buttons.ok", "invoke"});
              });
    steps.start();
    dialog.run();
    EXPECT_TRUE(steps.finished());
    EXPECT_TRUE(fired_while_open);
    EXPECT_GT(ticks, ticks_when_opened + 3);
    EXPECT_EQ(seen["grab"], dialog.window());
    EXPECT_EQ(seen["status"], "local");
    EXPECT_EQ(seen["transient"], ".");
    EXPECT_EQ(seen["title"], "Mein Titel");
    EXPECT_EQ(seen["maxsize"], "1280 1024");
    EXPECT_EQ(seen["toplevel parent"], ".");
    EXPECT_EQ(dialog.applied, 1);
    EXPECT_EQ(ui.call_string({"grab", "current"}), "");
}

TEST_F(BaseDialogTest, PlacedCentredOverTheParentAndMovedInsideTheScreen) {
    struct Case {
        int x, y, width, height;
        const char* expect_x;  // "centre", "left" (0) or "right" (screen edge)
        const char* expect_y;
    };
    const Case cases[] = {
        {200, 150, 800, 600, "centre", "centre"},
        {1100, 900, 300, 200, "right", "bottom"},
        {-250, -150, 300, 200, "left", "top"},
        {1150, -100, 120, 150, "right", "top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        show_parent(c.x, c.y, c.width, c.height);
        NoteDialog dialog(host());
        int x = 0, y = 0, w = 0, h = 0;
        Steps steps(ui);
        steps.when([&] { return dialog.is_open() && ui.call_int({"winfo", "ismapped", dialog.window()}); },
                   [&] {
                       x = root_x(dialog.window());
                       y = root_y(dialog.window());
                       w = req_width(dialog.window());
                       h = req_height(dialog.window());
                       dialog.cancel();
                   });
        steps.start();
        dialog.run();
        ASSERT_TRUE(steps.finished());
        auto floor_half = [](int v) { return static_cast<int>(std::floor(v / 2.0)); };
        auto expect = [&](const char* where, int origin, int size, int own, int screen) {
            std::string s = where;
            if (s == "centre") return origin + floor_half(size - own);
            if (s == "left" || s == "top") return 0;
            return screen - own;
        };
        EXPECT_EQ(x, expect(c.expect_x, c.x, c.width, w, 1280));
        EXPECT_EQ(y, expect(c.expect_y, c.y, c.height, h, 1024));
        EXPECT_GE(x, 0);
        EXPECT_LE(x + w, 1280);
        EXPECT_LE(y + h, 1024);
    }
}

// A dialog whose opener is hidden would vanish with it: it stands over the
// main window instead, and only with that hidden too is it transient for
// nothing, centred on the screen and kept above other windows.
TEST_F(BaseDialogTest, AHiddenParentHandsTheDialogToTheMainWindowOrElseToTheScreen) {
    struct Case {
        const char* name;
        const char* parent;  // hidden
        const char* transient;
        const char* topmost;
        int x, y, width, height;  // the area it is centred over
    };
    const Case cases[] = {
        {"the main window hidden", ".", "", "1", 0, 0, 1280, 1024},
        {"a hidden dialog over the main window", ".opener", ".", "0", 200, 150, 800, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show_parent(200, 150, 800, 600);
        if (std::string(c.parent) != ".")
            ui.call({"toplevel", c.parent, "-class", ui.call_string({"winfo", "class", "."})});
        ui.call({"wm", "withdraw", c.parent});
        ui.call({"update"});
        NoteDialog dialog(host(c.parent));
        std::string transient = "?", topmost = "?";
        int x = -1, y = -1, w = 0, h = 0;
        Steps steps(ui);
        steps.when([&] { return dialog.is_open() && ui.call_int({"winfo", "ismapped", dialog.window()}); },
                   [&] {
                       transient = ui.call_string({"wm", "transient", dialog.window()});
                       topmost = ui.call_string({"wm", "attributes", dialog.window(), "-topmost"});
                       x = root_x(dialog.window());
                       y = root_y(dialog.window());
                       w = req_width(dialog.window());
                       h = req_height(dialog.window());
                       ui.call({dialog.window() + ".buttons.ok", "invoke"});
                   });
        steps.start();
        dialog.run();
        ASSERT_TRUE(steps.finished());
        EXPECT_EQ(transient, c.transient);
        EXPECT_EQ(topmost, c.topmost);
        EXPECT_EQ(x, c.x + static_cast<int>(std::floor((c.width - w) / 2.0)));
        EXPECT_EQ(y, c.y + static_cast<int>(std::floor((c.height - h) / 2.0)));
        EXPECT_EQ(dialog.applied, 1);
    }
}

// The window manager and the taskbar see a dialog as part of the program:
// it has the main window's WM_CLASS, instance and class alike.
TEST_F(BaseDialogTest, ADialogCarriesTheMainWindowsClass) {
    testing::XTestClient x;
    NoteDialog dialog(host());
    std::string main_class, dialog_class;
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); },
               [&] {
                   main_class = x.property_bytes(testing::tk_wrapper(x, ui, "."), "WM_CLASS");
                   dialog_class = x.property_bytes(testing::tk_wrapper(x, ui, dialog.window()), "WM_CLASS");
                   dialog.cancel();
               });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_FALSE(main_class.empty());
    EXPECT_EQ(dialog_class, main_class);
}

TEST_F(BaseDialogTest, DarkStylesAndTheStandardButtonRow) {
    NoteDialog dialog(host());
    std::map<std::string, std::string> seen;
    auto get = [&](std::initializer_list<tk::Arg> words) { return ui.call_string(words); };
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); },
               [&] {
                   const std::string row = dialog.window() + ".buttons";
                   seen["fieldbackground"] = get({"ttk::style", "configure", "Dark.TEntry", "-fieldbackground"});
                   seen["foreground"] = get({"ttk::style", "configure", "Dark.TEntry", "-foreground"});
                   seen["insertcolor"] = get({"ttk::style", "configure", "Dark.TEntry", "-insertcolor"});
                   seen["bordercolor"] = get({"ttk::style", "configure", "Dark.TEntry", "-bordercolor"});
                   seen["borderwidth"] = get({"ttk::style", "configure", "Dark.TEntry", "-borderwidth"});
                   seen["focus border"] = get({"ttk::style", "map", "Dark.TEntry", "-bordercolor"});
                   seen["nohover background"] = get({"ttk::style", "map", "NoHover.TCheckbutton", "-background"});
                   seen["nohover indicator"] =
                       get({"ttk::style", "map", "NoHover.TCheckbutton", "-indicatorbackground"});
                   seen["ok"] = get({row + ".ok", "cget", "-text"}) + "/" + get({row + ".ok", "cget", "-width"}) +
                                "/" + get({row + ".ok", "cget", "-default"});
                   seen["cancel"] = get({row + ".cancel", "cget", "-text"}) + "/" +
                                    get({row + ".cancel", "cget", "-width"});
                   seen["packed"] = get({"pack", "slaves", dialog.window()});
                   seen["row"] = get({"pack", "slaves", row});
                   press_key(ui, dialog.field, "Escape");
               });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_EQ(seen["fieldbackground"], "#3a3a3a");
    EXPECT_EQ(seen["foreground"], "#d0d0d0");
    EXPECT_EQ(seen["insertcolor"], "#d0d0d0");
    EXPECT_EQ(seen["bordercolor"], "#3a3a3a");
    EXPECT_EQ(seen["borderwidth"], "1");
    EXPECT_EQ(seen["focus border"], "focus #f18557");
    // The frame background of the main window's look.
    EXPECT_EQ(seen["nohover background"], "active #2e2e2e");
    EXPECT_EQ(seen["nohover indicator"], "active #2e2e2e");
    EXPECT_EQ(seen["ok"], "OK/10/active");
    EXPECT_EQ(seen["cancel"], "Abbrechen/10");
    EXPECT_EQ(seen["packed"], dialog.window() + ".body " + dialog.window() + ".buttons");
    EXPECT_EQ(seen["row"], dialog.window() + ".buttons.ok " + dialog.window() + ".buttons.cancel");
}

// The icon as the window manager reads it: _NET_WM_ICON on Tk's wrapper.
size_t icon_words(testing::XTestClient& x, xcb_window_t wrapper) {
    xcb_get_property_cookie_t cookie =
        xcb_get_property(x.connection(), 0, wrapper, x.atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1 << 20);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x.connection(), cookie, nullptr);
    if (!reply) return 0;
    size_t words = static_cast<size_t>(xcb_get_property_value_length(reply)) / 4;
    std::free(reply);
    return words;
}

// What a toplevel with no icon of its own carries: nothing, or the default an
// earlier main window in this process gave every toplevel of the display
// (Tk keeps that default with the display, past the interpreter's end).
size_t default_icon_words(tk::Interp& ui, testing::XTestClient& x) {
    ui.call({"toplevel", ".plain"});
    ui.call({"update"});
    const size_t words = icon_words(x, testing::tk_wrapper(x, ui, ".plain"));
    ui.call({"destroy", ".plain"});
    return words;
}

TEST_F(BaseDialogTest, IconOrOneLinePerDialogAndTheDarkTitleBarFiftyMillisecondsLater) {
    // The fixture's folder stands in for the program's: the build's real
    // icon beside the test program would always be found.
    testing::ScopedProgramFolder program(cwd);
    testing::XTestClient x;
    const size_t without_own_icon = default_icon_words(ui, x);
    const size_t images_before = ui.call({"image", "names"}).elements(ui.raw()).size();
    for (bool with_icon : {true, false}) {
        SCOPED_TRACE(with_icon ? "with icon.ico" : "without icon.ico");
        if (!with_icon) remove_icon();
        testing::DiagCapture lines;
        platform->dark_title_bars.clear();
        for (int round = 0; round < 2; ++round) {
            NoteDialog dialog(host());
            auto opened = std::chrono::steady_clock::now();
            size_t words = 0;
            std::chrono::milliseconds hint_after{0};
            Steps steps(ui);
            steps.when([&] { return ready(ui, dialog); },
                       [&] {
                           // Tk's wrapper, the window manager's client window, holds the property.
                           words = icon_words(x, testing::tk_wrapper(x, ui, dialog.window()));
                       })
                .when([&] { return platform->dark_title_bars.size() == static_cast<size_t>(round) + 1; },
                      [&] {
                          hint_after = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - opened);
                          press_key(ui, dialog.field, "Escape");
                      });
            steps.start();
            dialog.run();
            ASSERT_TRUE(steps.finished());
            if (with_icon)
                EXPECT_GT(words, 0u);
            else
                EXPECT_EQ(words, without_own_icon);
            EXPECT_EQ(platform->dark_title_bars.back(), dialog.window());
            EXPECT_GE(hint_after.count(), 50);
        }
        // Once per dialog built, and only without the file.
        EXPECT_EQ(lines.count("Dialog-Icon 'icon.ico' nicht gefunden."), with_icon ? 0u : 2u);
        EXPECT_EQ(platform->dark_title_bars.size(), 2u);
    }
    // The icon's pixels went to the window manager; no image is left behind.
    EXPECT_EQ(ui.call({"image", "names"}).elements(ui.raw()).size(), images_before);
}

TEST_F(BaseDialogTest, ADialogClosedBeforeItIsSeenEndsItsRunAndAsksForNoTitleBar) {
    NoteDialog dialog(host());
    ui.after(0, [&] { dialog.cancel(); });
    dialog.run();
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.applied, 0);
    ui.run_until([] { return false; }, 120);  // past the 50 ms of the title-bar hint
    EXPECT_TRUE(platform->dark_title_bars.empty());
}

}  // namespace
}  // namespace dayweave
