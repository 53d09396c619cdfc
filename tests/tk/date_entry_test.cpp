// The date field and its drop-down calendar, on a display of the test's own
// (the keyboard focus must stay where the test puts it), with pointer and key
// events queued as the X server's are.
#include "tk/date_entry.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "dialogs/dialog_test_support.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

const year_month_day TODAY{year{2024} / 3 / 7};
constexpr int BUTTON1_MASK = 1 << 8;

class DateFieldTest : public ::testing::Test {
protected:
    testing::PrivateDisplay display;
    std::unique_ptr<tk::Interp> owned = std::make_unique<tk::Interp>();
    tk::Interp& ui = *owned;
    std::unique_ptr<tk::DateEntry> field;
    std::vector<tk::Command> commands;
    int selected = 0;       // <<DateEntrySelected>> events
    int other_invoked = 0;  // presses of the button beside the field

    void SetUp() override {
        // The calendar drops down over the top left; the rest lies clear of it.
        ui.call({"wm", "geometry", ".", "600x400+100+100"});
        field = std::make_unique<tk::DateEntry>(ui, ".date", std::vector<tk::Obj>{}, [] { return TODAY; });
        commands.push_back(ui.command([this](tk::CallContext&) { ++selected; }, "selected"));
        ui.call({"bind", ".date", "<<DateEntrySelected>>", commands.back().name()});
        commands.push_back(ui.command([this](tk::CallContext&) { ++other_invoked; }, "other"));
        ui.call({"ttk::button", ".other", "-text", "Anderes", "-command", commands.back().name()});
        ui.call({"canvas", ".canvas", "-height", 60, "-highlightthickness", 0});
        ui.call({"pack", ".canvas", "-side", "bottom", "-fill", "x"});
        ui.call({"pack", ".date", "-side", "left", "-anchor", "n"});
        ui.call({"pack", ".other", "-side", "right", "-anchor", "n"});
        ui.call({"update"});
        ui.call({"focus", "-force", "."});
        ASSERT_TRUE(ui.run_until([&] { return testing::focus_of(ui) == "."; }, 2000));
    }
    void TearDown() override {
        field.reset();
        owned.reset();
    }

    // A press and release of button 1 at the middle of `widget`. The pointer
    // is moved there first, and the X server's Enter seen (classic buttons
    // only invoke when entered); the two are queued, so a grab redirects them
    // as it does real ones.
    void click(const std::string& widget) {
        click(widget, ui.call_int({"winfo", "width", widget}) / 2, ui.call_int({"winfo", "height", widget}) / 2);
    }
    void click(const std::string& widget, long long x, long long y) {
        ui.call({"event", "generate", widget, "<Motion>", "-x", x, "-y", y, "-warp", 1});
        ASSERT_TRUE(ui.run_until([&] { return pointer_over() == widget; }, 2000)) << widget;
        ui.call({"update"});

        ui.call({"event", "generate", widget, "<ButtonPress-1>", "-x", x, "-y", y, "-button", 1, "-when", "tail"});
        // As the server sends it: the release's state has button 1 still down.
        ui.call({"event", "generate", widget, "<ButtonRelease-1>", "-x", x, "-y", y, "-button", 1, "-state",
                 BUTTON1_MASK, "-when", "tail"});
        ui.call({"update"});
    }
    std::string pointer_over() {
        std::vector<tk::Obj> at = ui.call({"winfo", "pointerxy", "."}).elements();
        return ui.call_string({"winfo", "containing", at[0], at[1]});
    }
    void type(const std::string& text) {
        for (char c : text) testing::press_key(ui, field->entry(), c == '.' ? std::string("period") : std::string(1, c));
    }
    bool shown() { return ui.call_int({"winfo", "ismapped", field->calendar()}) == 1; }
    std::string text() { return ui.call_string({field->entry(), "get"}); }
    std::string grab() { return ui.call_string({"grab", "current"}); }
    void open_by_click() {
        click(".date.b");
        ASSERT_TRUE(field->calendar_open());
        ASSERT_TRUE(ui.run_until([&] { return shown(); }, 2000));
    }
};

TEST_F(DateFieldTest, AfterTheWindowWasHiddenWithTheCalendarOpenTheFirstClickOpensIt) {
    // Hidden to the tray. (Minimising needs a window manager, which the test's
    // display has not.)
    for (const char* hide : {"withdraw"}) {
        SCOPED_TRACE(hide);
        open_by_click();
        EXPECT_EQ(grab(), ".date");
        ui.call({"wm", hide, "."});
        ASSERT_TRUE(ui.run_until([&] { return !shown(); }, 2000));
        EXPECT_FALSE(field->calendar_open());
        EXPECT_EQ(grab(), "");  // a hidden calendar holds no pointer
        ui.call({"wm", "deiconify", "."});
        ASSERT_TRUE(ui.run_until([&] { return ui.call_int({"winfo", "viewable", ".date.b"}) == 1; }, 2000));
        ui.call({"update"});
        // It does not come back with the window, and the first click opens it.
        EXPECT_FALSE(shown());
        click(".date.b");
        EXPECT_TRUE(field->calendar_open());
        EXPECT_TRUE(ui.run_until([&] { return shown(); }, 2000));
        click(".date.b");  // and the next one closes it
        EXPECT_FALSE(field->calendar_open());
        EXPECT_TRUE(ui.run_until([&] { return !shown(); }, 2000));
    }
}

TEST_F(DateFieldTest, APressElsewhereClosesTheCalendarAndDoesNothingElse) {
    struct Place {
        const char* widget;
        int x, y;  // -1: the middle
    };
    // A button, a canvas, the field's own entry and the window's bare background.
    for (const Place& p : std::vector<Place>{{".other", -1, -1}, {".canvas", 550, 30}, {".date.e", -1, -1}, {".", 400, 200}}) {
        SCOPED_TRACE(p.widget);
        open_by_click();
        if (p.x < 0) click(p.widget);
        else click(p.widget, p.x, p.y);
        EXPECT_FALSE(field->calendar_open());
        EXPECT_TRUE(ui.run_until([&] { return !shown(); }, 2000));
        EXPECT_EQ(grab(), "");
        EXPECT_EQ(other_invoked, 0);  // the press that closes the calendar goes no further
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(field->get_date(), TODAY);
    }
    // Afterwards the rest of the window answers clicks again.
    click(".other");
    EXPECT_EQ(other_invoked, 1);
}

TEST_F(DateFieldTest, PressesInsideTheCalendarWorkAsBefore) {
    open_by_click();
    EXPECT_EQ(ui.call_string({field->month_label(), "cget", "-text"}), "März 2024");
    click(field->next_month_button());
    EXPECT_TRUE(field->calendar_open());
    EXPECT_EQ(ui.call_string({field->month_label(), "cget", "-text"}), "April 2024");
    click(field->day_button(2));
    EXPECT_FALSE(field->calendar_open());
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(text(), "02.04.2024");
    EXPECT_EQ(grab(), "");
}

TEST_F(DateFieldTest, ATypedDateLeftWithoutReturnGoesBackToTheShownDay) {
    struct Case {
        const char* typed;
        const char* confirm;  // keysym pressed after typing, or none
        const char* kept;     // the field's text once the focus has gone
        int selections;
    };
    const std::vector<Case> cases = {
        {"01.03.2024", nullptr, "07.03.2024", 0},   // valid, left: reset
        {"31.02.2024", nullptr, "07.03.2024", 0},   // no such day
        {"1.3.24", nullptr, "07.03.2024", 0},       // not the pattern
        {"01.03.2024", "Return", "01.03.2024", 1},  // confirmed: the field's new day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.confirm ? " + Return" : ""));
        field->set_date(TODAY);
        selected = 0;
        ui.call({"focus", "-force", field->entry()});
        ASSERT_TRUE(ui.run_until([&] { return testing::has_focus(ui, ".", field->entry()); }, 2000));
        ui.call({field->entry(), "delete", 0, "end"});
        type(c.typed);
        ASSERT_EQ(text(), c.typed);
        if (c.confirm) testing::press_key(ui, field->entry(), c.confirm);
        // Tab takes the focus to the next widget.
        testing::press_key(ui, field->entry(), "Tab");
        ASSERT_TRUE(ui.run_until([&] { return testing::focus_of(ui) != field->entry(); }, 2000));
        ui.run_until([&] { return text() == c.kept; }, 2000);
        EXPECT_EQ(text(), c.kept);
        EXPECT_EQ(selected, c.selections);
    }
}

}  // namespace
}  // namespace dayweave

namespace dayweave::tk {
namespace {

using namespace std::chrono;

year_month_day a_day() { return year{2026} / 3 / 14; }

// The field's font is its first one: the option database names exactly this
// entry, and no other widget takes it from there.
TEST(DateEntryFont, TheGivenFontIsTheEntrysFromTheStartAndNobodyElses) {
    Interp interp;
    const std::string font = "{Segoe UI} 14 bold";
    interp.call({"ttk::frame", ".nav"});
    DateEntry field(interp, ".nav.date", {Obj::text("-font"), Obj::text(font)}, a_day);
    EXPECT_EQ(interp.call_string({"font", "actual", interp.call_string({field.entry(), "cget", "-font"})}),
              interp.call_string({"font", "actual", font}));
    EXPECT_EQ(interp.call_string({"option", "get", field.entry(), "font", "Font"}), font);

    interp.call({"ttk::frame", ".other"});
    interp.call({"ttk::frame", ".other.nav"});
    DateEntry plain(interp, ".other.nav.date", {}, a_day);
    interp.call({"ttk::entry", ".other.e"});
    for (const std::string& entry : {plain.entry(), std::string(".other.e")}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(interp.call_string({entry, "cget", "-font"}), "TkTextFont");
    }
}

}  // namespace
}  // namespace dayweave::tk
