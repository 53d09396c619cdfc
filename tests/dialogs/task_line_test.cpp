// A search hit becomes a task once, and its line in the dialog is drawn from
// that task alone.
#include <gtest/gtest.h>

#include "api/task.hpp"
#include "dialogs/search_dialog.hpp"

namespace dayweave {
namespace {

TEST(TaskFromHit, TakesTheIdAsGivenAndTheDisplayAsText) {
    struct Case {
        const char* what;
        Json hit;
        Task task;
        std::string line;
    };
    const Case cases[] = {
        {"text id", Json{{"id", "B-8"}, {"display", "Alt"}}, Task{"B-8", "Alt"}, "#B-8 Alt"},
        {"number id kept a number", Json{{"id", 42}, {"display", "Fix login"}}, Task{42, "Fix login"},
         "#42 Fix login"},
        {"number display as text", Json{{"id", 7}, {"display", 12}}, Task{7, "12"}, "#7 12"},
        {"display with quotes unquoted", Json{{"id", 1}, {"display", "\"a\" b"}}, Task{1, "\"a\" b"}, "#1 \"a\" b"},
        {"no id", Json{{"display", "Ohne"}}, Task{nullptr, "Ohne"}, "#? Ohne"},
        {"no display", Json{{"id", 3}}, Task{3, std::nullopt}, "#3 Unbekannter Eintrag"},
        {"null display", Json{{"id", 3}, {"display", nullptr}}, Task{3, std::nullopt}, "#3 Unbekannter Eintrag"},
        {"other members left out", Json{{"id", 5}, {"display", "X"}, {"extra", true}}, Task{5, "X"}, "#5 X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Task task = task_from_hit(c.hit);
        EXPECT_EQ(task.id, c.task.id);
        EXPECT_EQ(task.id.type(), c.task.id.type());
        EXPECT_EQ(task.display, c.task.display);
        EXPECT_EQ(task_line(task), c.line);
    }
}

}  // namespace
}  // namespace dayweave
