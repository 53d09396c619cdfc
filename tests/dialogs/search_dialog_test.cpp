#include "dialogs/search_dialog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>

#include "api/api_cli.hpp"
#include "common/theme.hpp"
#include "dialogs/dialog_colors.hpp"
#include "dialogs/dialog_test_support.hpp"
#include "store/app_config.hpp"
#include "support/fake_service.hpp"
#include "support/message_box_window.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;
using testing::DialogTest;
using testing::Gate;
using testing::has_focus;
using testing::listbox_lines;
using testing::press_key;
using testing::RecordedRequest;
using testing::Steps;
using testing::type_text;

const std::string HOSTILE = "[exec touch /tmp/x] {unbalanced $env(HOME) \\";

class SearchDialogTest : public DialogTest {
protected:
    SearchDialogTest() {
        service.respond([this](const RecordedRequest& r) {
            const std::string query = testing::query_parameter(r.query, "search");
            if (query == held_query) held.wait();
            Json tasks = Json::array({{{"id", 7}, {"title", HOSTILE}}, {{"id", 8}, {"title", "Zweite " + query}}});
            return CannedResponse{200, Json{{"tasks", tasks}}.dump()};
        });
        write_config(Json{{"api_base_url", service.base_url()},
                          {"endpoints",
                           {{"search_issue",
                             {{"method", "GET"},
                              {"path", "/tasks"},
                              {"params", {{"search", "{query}"}}},
                              {"response_mapping",
                               {{"results_path", "tasks"}, {"id_field", "id"}, {"display_field", "title"}}}}}}},
                          {"custom_fields",
                           Json::array({{{"id", "Cost_Center_ID"},
                                         {"values", Json::array({{{"label", "Nord"}, {"value", 11}},
                                                                 {{"label", "Süd"}, {"value", 12}}})}},
                                        {{"id", "leer"}, {"values", Json::array()}}})}});
    }

    static bool ready(tk::Interp& ui, const SearchDialog& d) {
        return d.is_open() && has_focus(ui, d.window(), d.entry);
    }
    std::vector<std::string> searched() {
        std::vector<std::string> out;
        for (const RecordedRequest& r : service.requests()) out.push_back(testing::query_parameter(r.query, "search"));
        return out;
    }
    bool lines_are(const SearchDialog& d, const std::vector<std::string>& lines) {
        return d.is_open() && listbox_lines(ui, d.listbox) == lines;
    }

    testing::FakeService service;
    Gate held;
    std::string held_query = "\x01";  // none
};

TEST_F(SearchDialogTest, TypedKeysSearchOnceAfterThePauseThenALineACommentAndReturnGiveTheResult) {
    SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors(), 0.25);
    std::string heading;
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); },
               [&] {
                   heading = ui.call_string({dialog.window() + ".body.frame.heading", "cget", "-text"});
                   EXPECT_TRUE(listbox_lines(ui, dialog.listbox).empty());
                   type_text(ui, dialog.entry, "ab");
               })
        .when([&] { return lines_are(dialog, {" (Bitte mindestens 3 Zeichen eingeben)"}); },
              [&] { type_text(ui, dialog.entry, "c d"); })
        .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite abc d"}); },
              [&] {
                  // Five key releases, each well within 500 ms of the last: one search.
                  EXPECT_EQ(searched(), std::vector<std::string>{"abc d"});
                  auto [x, y] = testing::line_centre(ui, dialog.listbox, 0);
                  testing::click(ui, dialog.listbox, x, y);
                  ui.call({"focus", dialog.comment_text});
              })
        .when([&] { return has_focus(ui, dialog.window(), dialog.comment_text); },
              [&] {
                  type_text(ui, dialog.comment_text, " gut ");
                  press_key(ui, dialog.comment_text, "Return");
              });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_EQ(heading, "0,25 h zuweisen");
    ASSERT_TRUE(dialog.result);
    EXPECT_EQ(dialog.result->task, (Task{7, HOSTILE}));
    EXPECT_EQ(dialog.result->comment, "gut");
    EXPECT_EQ(dialog.result->custom_fields, (Json{{"Cost_Center_ID", 11}}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/x"));
}

TEST_F(SearchDialogTest, AnOlderSearchThatAnswersLateIsDroppedAndEscapeGivesNothing) {
    held_query = "abc";
    SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors(), 1.0 / 12);
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); }, [&] { type_text(ui, dialog.entry, "abc"); })
        .when([&] { return held.waiting() == 1; }, [&] { type_text(ui, dialog.entry, "x"); })
        .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite abcx"}); }, [&] { held.open(); })
        // The older answer arrives and several polls go by: still the newer list.
        .when([&] { return service.requests().size() == 2 && held.waiting() == 0 && dialog.result_queue->size() == 0; })
        .then([&] { ui.run_until([] { return false; }, 350); })
        .then([&] {
            EXPECT_EQ(listbox_lines(ui, dialog.listbox), (std::vector<std::string>{"#7 " + HOSTILE, "#8 Zweite abcx"}));
            EXPECT_EQ(dialog.search_id->load(), 2);
            auto [x, y] = testing::line_centre(ui, dialog.listbox, 1);
            testing::click(ui, dialog.listbox, x, y);
            press_key(ui, dialog.entry, "Escape");
        });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_FALSE(dialog.result);
}

TEST_F(SearchDialogTest, ADoubleClickOnALineChoosesItAndTheCloseBoxChoosesNothing) {
    for (bool close_box : {false, true}) {
        SCOPED_TRACE(close_box ? "close box" : "double-click");
        SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors());
        Steps steps(ui);
        steps.when([&] { return ready(ui, dialog); }, [&] { type_text(ui, dialog.entry, "neu"); })
            .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite neu"}); },
                  [&] {
                      auto [x, y] = testing::line_centre(ui, dialog.listbox, 1);
                      if (close_box) {
                          testing::click(ui, dialog.listbox, x, y);
                          ui.call({"eval", ui.call({"wm", "protocol", dialog.window(), "WM_DELETE_WINDOW"})});
                      } else {
                          testing::double_click(ui, dialog.listbox, x, y);
                      }
                  });
        steps.start();
        dialog.run();
        ASSERT_TRUE(steps.finished());
        EXPECT_FALSE(ui.call_int({"winfo", "exists", dialog.window() + ".body.frame.heading"}));
        if (close_box) {
            EXPECT_FALSE(dialog.result);
        } else {
            ASSERT_TRUE(dialog.result);
            EXPECT_EQ(dialog.result->task, (Task{8, "Zweite neu"}));
            EXPECT_EQ(dialog.result->comment, "");
        }
    }
}

TEST_F(SearchDialogTest, AMissingConfigurationIsReportedInARealTkBoxBeforeTheDialogShows) {
    std::filesystem::remove(app_config::CONFIG_PATH());
    // Tk's own box: it runs its own loop inside the constructor, so it is
    // answered from a timer, after its text has been read off the screen.
    std::string title, message;
    std::function<void()> answer = [&] {
        if (const auto box = testing::shown_message_box(ui)) {
            title = box->title;
            message = box->message;
            testing::answer_message_box(ui, "ok");
            return;
        }
        ui.after(20, answer);
    };
    ui.after(20, answer);
    DialogHost real = host();
    real.message_box = std::make_shared<TkMessageBox>(ui);
    SearchDialog dialog(real, "Aufgabe zuweisen", main_window_colors());
    EXPECT_EQ(title, "Fehler");
    EXPECT_EQ(message, "api_config.json nicht gefunden!");
    EXPECT_FALSE(dialog.api_controller);
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); }, [&] { type_text(ui, dialog.entry, "abcd"); })
        .then([&] { ui.run_until([] { return false; }, 700); })
        .then([&] {
            EXPECT_TRUE(listbox_lines(ui, dialog.listbox).empty());
            EXPECT_EQ(dialog.search_id->load(), 1);
            // Nothing to pick: Return leaves the dialog open, Escape closes it.
            press_key(ui, dialog.entry, "Return");
            EXPECT_TRUE(dialog.is_open());
            press_key(ui, dialog.entry, "Escape");
        });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_FALSE(dialog.result);
    EXPECT_TRUE(service.requests().empty());
}

// A configuration that is not JSON: the box names the line and column that
// dayweave-api names for the same file, in German, and the dialog goes on
// without a client.
TEST_F(SearchDialogTest, BrokenJsonIsReportedWithTheLineAndColumnDayweaveApiNames) {
    struct Case {
        const char* name;
        std::string text;
        const char* box;
    };
    const Case cases[] = {
        {"a missing comma", "{\n  \"api_base_url\": \"http://x\"\n  \"endpoints\": {}\n}\n",
         "api_config.json enthält ungültiges JSON (Zeile 3, Spalte 13)."},
        {"cut off", "{\"endpoints\": [1,\n", "api_config.json enthält ungültiges JSON (Zeile 2, Spalte 1)."},
        {"a byte-order mark", "\xEF\xBB\xBF{}", "api_config.json enthält ungültiges JSON (Zeile 1, Spalte 1)."},
        // No place to name.
        {"nested too deep", std::string(300, '['), "api_config.json enthält ungültiges JSON."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(app_config::CONFIG_PATH(), c.text);
        std::ostringstream out, err;
        EXPECT_EQ(run_api_cli({"--config", app_config::CONFIG_PATH(), "search", "abc"}, out, err), 2);
        const std::string said = err.str();
        const size_t at = said.find(" at line ");
        if (at != std::string::npos) {
            std::string place = said.substr(at + 9, said.find(':', at) - at - 9);  // "3, column 13"
            place.replace(place.find(", column "), 9, ", Spalte ");
            EXPECT_NE(std::string(c.box).find("(Zeile " + place + ")."), std::string::npos) << said;
        } else {
            EXPECT_EQ(std::string(c.box).find("Zeile"), std::string::npos) << said;
        }

        boxes->shown.clear();
        SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors());
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].kind + " " + boxes->shown[0].title, "error Fehler");
        EXPECT_EQ(boxes->shown[0].message, c.box);
        EXPECT_FALSE(dialog.api_controller);
        ui.after(0, [&] { dialog.cancel(); });
        dialog.run();
    }
}

bool ok_enabled(tk::Interp& ui, const SearchDialog& d) { return ui.call_int({d.ok_button, "instate", "!disabled"}) != 0; }
void click_line(tk::Interp& ui, const SearchDialog& d, int index) {
    auto [x, y] = testing::line_centre(ui, d.listbox, index);
    testing::click(ui, d.listbox, x, y);
}

TEST_F(SearchDialogTest, OkWaitsForAPickedTaskAndReturnInTheSearchFieldPicksOnlyASingleHit) {
    SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors());
    std::vector<bool> enabled;
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); },
               [&] {
                   enabled.push_back(ok_enabled(ui, dialog));
                   type_text(ui, dialog.entry, "ab");
               })
        .when([&] { return lines_are(dialog, {" (Bitte mindestens 3 Zeichen eingeben)"}); },
              [&] {
                  // A status line can be selected but is no task.
                  click_line(ui, dialog, 0);
                  enabled.push_back(ok_enabled(ui, dialog));
                  press_key(ui, dialog.entry, "Return");
                  enabled.push_back(dialog.is_open());
                  type_text(ui, dialog.entry, "c");
              })
        .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite abc"}); },
              [&] {
                  // Two hits: Return picks neither and books nothing.
                  press_key(ui, dialog.entry, "Return");
                  enabled.push_back(dialog.is_open() && ui.call_string({dialog.listbox, "curselection"}).empty());
                  click_line(ui, dialog, 1);
                  enabled.push_back(ok_enabled(ui, dialog));
                  ui.call({"focus", dialog.entry});
              })
        // A new search empties the list, and OK waits again.
        .when([&] { return has_focus(ui, dialog.window(), dialog.entry); },
              [&] { type_text(ui, dialog.entry, "d"); })
        .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite abcd"}); },
              [&] {
                  enabled.push_back(ok_enabled(ui, dialog));
                  click_line(ui, dialog, 0);
                  press_key(ui, dialog.entry, "Return");
              });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, true, true, true, false}));
    ASSERT_TRUE(dialog.result);
    EXPECT_EQ(dialog.result->task, (Task{7, HOSTILE}));
}

TEST_F(SearchDialogTest, AnEarlierChoiceOpensFilledInAndShiftReturnBreaksTheCommentsLine) {
    Json config = read_config_file(app_config::CONFIG_PATH());
    config["custom_fields"].push_back({{"id", "art"},
                                       {"label", "Tätigkeit"},
                                       {"values", Json::array({{{"label", "Entwicklung"}, {"value", 9}},
                                                               {{"label", ""}, {"value", 0}},
                                                               {{"label", "Zweimal"}, {"value", 12}}})}});
    write_config(config);
    // The field "art" was left out: its empty label was chosen.
    const SearchDialogResult earlier{Task{"B-8", "Alt"}, "Erste Zeile", Json{{"Cost_Center_ID", 12}}};
    SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors(), 0.5, earlier);
    std::vector<std::string> lines, captions, choices;
    std::string picked, comment, font;
    bool enabled = false;
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); },
               [&] {
                   lines = listbox_lines(ui, dialog.listbox);
                   picked = ui.call_string({dialog.listbox, "curselection"});
                   comment = ui.call_string({dialog.comment_text, "get", "1.0", "end-1c"});
                   font = ui.call_string({dialog.comment_text, "cget", "-font"});
                   enabled = ok_enabled(ui, dialog);
                   for (const char* n : {"0", "1"}) {
                       captions.push_back(
                           ui.call_string({dialog.window() + ".body.frame.field_label" + std::string(n), "cget", "-text"}));
                       choices.push_back(ui.call_string({dialog.window() + ".body.frame.field" + std::string(n), "get"}));
                   }
                   ui.call({"focus", dialog.comment_text});
                   ui.call({dialog.comment_text, "mark", "set", "insert", "end"});
               })
        .when([&] { return has_focus(ui, dialog.window(), dialog.comment_text); },
              [&] {
                  ui.call({"event", "generate", dialog.comment_text, "<KeyPress>", "-keysym", "Return", "-state", 1});
                  EXPECT_TRUE(dialog.is_open());
                  type_text(ui, dialog.comment_text, "zwei");
                  press_key(ui, dialog.comment_text, "Return");
              });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_EQ(lines, std::vector<std::string>{"#B-8 Alt"});
    EXPECT_EQ(picked, "0");
    EXPECT_EQ(comment, "Erste Zeile");
    EXPECT_EQ(font, FONT_NORMAL);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(captions, (std::vector<std::string>{"Cost center id:", "Tätigkeit:"}));
    EXPECT_EQ(choices, (std::vector<std::string>{"Süd", ""}));
    ASSERT_TRUE(dialog.result);
    EXPECT_EQ(dialog.result->task, earlier.task);
    EXPECT_EQ(dialog.result->comment, "Erste Zeile\nzwei");
    EXPECT_EQ(dialog.result->custom_fields, (Json{{"Cost_Center_ID", 12}}));
}

}  // namespace
}  // namespace dayweave

namespace dayweave {
namespace {

TEST_F(SearchDialogTest, AGivenSearchTextIsSearchedAtOnceAndTheFirstKeyTypedReplacesIt) {
    SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors(), 0.5, std::nullopt, "Export 4711");
    std::string shown;
    bool selected = false;
    Steps steps(ui);
    steps.when([&] { return ready(ui, dialog); },
               [&] {
                   shown = ui.call_string({dialog.entry, "get"});
                   selected = ui.call_int({dialog.entry, "selection", "present"}) != 0;
               })
        // No key has been pressed: the search went out by itself.
        .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite Export 4711"}); },
              [&] { type_text(ui, dialog.entry, "neu"); })
        .when([&] { return lines_are(dialog, {"#7 " + HOSTILE, "#8 Zweite neu"}); },
              [&] { press_key(ui, dialog.entry, "Escape"); });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    EXPECT_EQ(shown, "Export 4711");
    EXPECT_TRUE(selected);
    EXPECT_EQ(searched(), (std::vector<std::string>{"Export 4711", "neu"}));
}

TEST_F(SearchDialogTest, SixHundredHitsListTheFirstFiveHundredUnderALineSayingSo) {
    service.respond([](const RecordedRequest& r) {
        const std::size_t count = testing::query_parameter(r.query, "search") == "viele" ? 600 : 500;
        Json tasks = Json::array();
        for (std::size_t i = 0; i < count; ++i) tasks.push_back({{"id", i}, {"title", "Aufgabe " + std::to_string(i)}});
        return CannedResponse{200, Json{{"tasks", tasks}}.dump()};
    });
    SearchDialog dialog(host(), "Aufgabe zuweisen", main_window_colors(), 0.5, std::nullopt, "viele");
    std::vector<std::string> many, exactly;
    std::vector<bool> enabled;
    Steps steps(ui);
    // The lines are clicked where they are drawn: once they are in, and laid out.
    steps.when([&] {
                   return dialog.is_open() && listbox_lines(ui, dialog.listbox).size() > 1 &&
                          ui.call({dialog.listbox, "bbox", 1}).elements(ui.raw()).size() == 4;
               },
               [&] {
                   many = listbox_lines(ui, dialog.listbox);
                   // The line above the hits is no task; the one below it is the first.
                   click_line(ui, dialog, 0);
                   enabled.push_back(ok_enabled(ui, dialog));
                   click_line(ui, dialog, 1);
                   enabled.push_back(ok_enabled(ui, dialog));
                   ui.call({"focus", dialog.entry});
                   type_text(ui, dialog.entry, "xyz");
               })
        .when([&] {
                  return dialog.is_open() && listbox_lines(ui, dialog.listbox).size() == 500 &&
                         ui.call({dialog.listbox, "bbox", 0}).elements(ui.raw()).size() == 4;
              },
              [&] {
                  exactly = listbox_lines(ui, dialog.listbox);
                  click_line(ui, dialog, 0);
                  press_key(ui, dialog.entry, "Return");
              });
    steps.start();
    dialog.run();
    ASSERT_TRUE(steps.finished());
    ASSERT_EQ(many.size(), 501u);
    EXPECT_EQ(many.front(), MORE_TASKS_LINE);
    EXPECT_EQ(many[1], "#0 Aufgabe 0");
    EXPECT_EQ(many.back(), "#499 Aufgabe 499");
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    // Five hundred are all there are: no such line.
    ASSERT_EQ(exactly.size(), 500u);
    EXPECT_EQ(exactly.front(), "#0 Aufgabe 0");
    ASSERT_TRUE(dialog.result);
    EXPECT_EQ(dialog.result->task, (Task{0, "Aufgabe 0"}));
}

}  // namespace
}  // namespace dayweave
