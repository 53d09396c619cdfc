// The window calls what its owner gave it: each button its own callback.
#include "app/main_window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/dialog_test_support.hpp"

namespace dayweave {
namespace {

class MainWindowTest : public testing::DialogTest {};

TEST_F(MainWindowTest, EachButtonCallsItsOwnCallback) {
    std::vector<std::string> called;
    auto note = [&called](const char* what) { return [&called, what] { called.push_back(what); }; };
    MainWindowCallbacks on;
    on.on_previous = note("previous");
    on.on_next = note("next");
    on.on_today = note("today");
    on.on_week = note("week");
    on.on_settings = note("settings");
    on.on_export_week = note("export");
    on.on_week_click = [](double, double) {};
    on.on_resize = [] {};
    on.on_mousewheel = [](int, double) {};
    on.on_date_selected = [] {};
    on.today = [] { return std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{4}}; };
    MainWindow w = build_main_window(ui, std::move(on));
    ui.call({"pack", w.week_frame, "-fill", "both", "-expand", 1});
    ui.call({"update"});

    const struct {
        std::string button;
        const char* callback;
    } cases[] = {
        {".nav.prev", "previous"}, {".nav.next", "next"},         {".nav.today", "today"},
        {w.week_button, "week"},   {".nav.settings", "settings"}, {w.export_button, "export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        called.clear();
        const int x = static_cast<int>(ui.call_int({"winfo", "width", c.button})) / 2;
        const int y = static_cast<int>(ui.call_int({"winfo", "height", c.button})) / 2;
        testing::click(ui, c.button, x, y);
        ui.call({"update"});
        EXPECT_EQ(called, std::vector<std::string>{c.callback});
    }
}

}  // namespace
}  // namespace dayweave
