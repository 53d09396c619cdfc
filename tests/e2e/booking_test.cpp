// Booking and deleting in the real program, by pointer and keyboard through
// the X server: drag on the manual column, answer the search dialog, then
// delete the entry from its menu, against a task service on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "api/json.hpp"
#include "booking_program.hpp"
#include "support/fake_input.hpp"
#include "store/database.hpp"
#include "support/child_process.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::CannedResponse;
using testing::RecordedRequest;

TEST_F(BookingProgramTest, DragTypePickOkBooksAndShowsTheEntryThenLoeschenDeletesIt) {
    start();
    const int top = canvas.y + canvas.height / 3, bottom = top + 60;
    drag(top, bottom);
    complete_dialog("gut");

    ASSERT_TRUE(testing::wait_for([&] { return !service.requests("POST").empty(); }, 10000));
    const RecordedRequest post = service.requests("POST").front();
    EXPECT_EQ(post.path, "/tasks/7/time_entries");
    const Json body = Json::parse(post.body);
    EXPECT_EQ(body["comment"], "gut");
    EXPECT_EQ(body["activity"], "development");
    std::vector<SqlRow> stored;
    ASSERT_TRUE(testing::wait_for([&] { return !(stored = rows()).empty(); }, 5000));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(as_text(stored[0][2]), "[#7] Fix login");
    EXPECT_EQ(as_text(stored[0][3]), "7");
    EXPECT_EQ(as_text(stored[0][4]), "gut");
    EXPECT_EQ(as_text(stored[0][5]), "555");
    // The hours booked are the stored span's.
    const LocalTime start = parse_timestamp(as_text(stored[0][0])).value(), end = parse_timestamp(as_text(stored[0][1])).value();
    EXPECT_DOUBLE_EQ(std::stod(body["hours"].get<std::string>()), seconds_between(start, end) / 3600.0);
    EXPECT_GE(seconds_between(start, end), 15 * 60);
    const int middle = (top + bottom) / 2;
    EXPECT_TRUE(testing::wait_for([&] { return shows_entry(px, middle); }, 5000)) << std::hex << pixel(px, middle);

    delete_from_menu(middle);
    ASSERT_TRUE(testing::wait_for([&] { return !service.requests("DELETE").empty(); }, 5000));
    EXPECT_EQ(service.requests("DELETE").front().path, "/time_entries/555.json");
    EXPECT_TRUE(testing::wait_for([&] { return rows().empty(); }, 5000));
    EXPECT_TRUE(testing::wait_for([&] { return !shows_entry(px, middle); }, 5000));
    stop();
}

TEST_F(BookingProgramTest, ADragOverAnExistingEntryIsRefusedWithoutTheDialog) {
    start();
    const int top = canvas.y + canvas.height / 3, bottom = top + 60;
    book(top, bottom, "erst");
    // Down from above into the entry, then up from below into it (a press
    // on the entry itself would move the entry).
    for (auto [from, to] : {std::pair{top - 40, top + 20}, std::pair{bottom + 40, bottom - 20}}) {
        SCOPED_TRACE(std::to_string(from - top) + " to " + std::to_string(to - top));
        drag(from, to);
        // The overlap box instead of the search dialog; nothing booked.
        EXPECT_TRUE(answer_with_return("Error"));
        EXPECT_EQ(x.viewable_toplevel("Aufgabe zuweisen"), 0u);
    }
    EXPECT_EQ(service.requests("POST").size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_FALSE(shows_entry(px, bottom + 30));
    stop();
}

TEST_F(BookingProgramTest, AbbrechenBooksNothing) {
    start();
    const int top = canvas.y + canvas.height / 3, bottom = top + 60;
    drag(top, bottom);
    // Everything OK would book, then "Abbrechen" instead.
    const xcb_window_t dialog = fill_dialog("nie");
    const Area cancel = cancel_button(dialog);
    input.move_to(cancel.x + cancel.width / 2, cancel.y + cancel.height / 2);
    input.click(1);
    ASSERT_TRUE(testing::wait_for([&] { return !x.is_viewable(dialog); }, 5000));
    // A booking further down goes through; the cancelled span, released
    // before it, would have come first.
    book(bottom + 40, bottom + 100, "danach");
    ASSERT_EQ(service.requests("POST").size(), 1u);
    EXPECT_EQ(Json::parse(service.requests("POST").front().body)["comment"], "danach");
    const std::vector<SqlRow> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(as_text(stored[0][4]), "danach");
    EXPECT_FALSE(shows_entry(px, (top + bottom) / 2));
    stop();
}

TEST_F(BookingProgramTest, ABookingOnThePreviousDayTellsTheServiceThatDayAndTheSpansTimes) {
    // A zone without summer time, so the offset the service hears is known
    // whatever the date; its half hour shows that minutes are kept.
    const std::string zone = "<+0330>-03:30";
    Json config = Json::parse(testing::booking_service_config(service.base_url()));
    Json& body = config["endpoints"]["log_time"]["body"];
    for (const char* placeholder : {"spent_on", "start_time", "end_time", "start_iso"})
        body[placeholder] = std::string("{") + placeholder + "}";
    testing::write_file(home + "/Dayweave/api_config.json", config.dump(2));
    start({{"TZ", zone}});

    const auto yesterday = std::chrono::year_month_day{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now() + std::chrono::minutes{3 * 60 + 30}) -
        std::chrono::days{1}};
    const Area previous = previous_day_button();
    input.move_to(previous.x + previous.width / 2, previous.y + previous.height / 2);
    input.click(1);
    // The day before today has no current-time line.
    ASSERT_TRUE(testing::wait_for([&] { return !column_has(px, canvas, 0xff0000); }, 5000))
        << "the previous day was not shown";

    const int top = canvas.y + canvas.height / 3, bottom = top + 60;
    book(top, bottom, "gestern");
    ASSERT_EQ(service.requests("POST").size(), 1u);
    const Json sent = Json::parse(service.requests("POST").front().body);
    const std::vector<SqlRow> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    std::string start_time = as_text(stored[0][0]), end_time = as_text(stored[0][1]);
    start_time[10] = end_time[10] = 'T';

    const std::string day = format_timestamp(LocalTime{std::chrono::local_days{yesterday}.time_since_epoch()}).substr(0, 10);
    EXPECT_EQ(start_time.substr(0, 10), day) << "the entry is stored on the day shown";
    EXPECT_EQ(sent["spent_on"], day);
    EXPECT_EQ(sent["start_time"], start_time);
    EXPECT_EQ(sent["end_time"], end_time);
    EXPECT_EQ(sent["start_iso"], start_time + "+03:30");
    EXPECT_EQ(sent["comment"], "gestern");
    stop();
}

// A deletion the service refuses, or one that cannot reach it, keeps the
// entry and says why; one the service no longer knows removes it.
struct DeletionCase {
    const char* name;
    std::optional<CannedResponse> answer;  // none: the service cannot be reached
    const char* box_title;                 // nullptr: no box
    bool kept;
};

void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class DeletionAnswerTest : public BookingProgramTest, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionAnswerTest, KeepsOrRemovesTheEntryAsTheServiceAnswers) {
    const DeletionCase& c = GetParam();
    start();
    const int top = canvas.y + canvas.height / 3, bottom = top + 60, middle = (top + bottom) / 2;
    book(top, bottom, "gut");
    // Booked on the live service; the deletion goes where the case says.
    if (c.answer)
        answer_deletions_with(*c.answer);
    else
        write_config("http://127.0.0.1:" + std::to_string(testing::closed_port_with_404()));
    const size_t deletes = service.requests("DELETE").size();

    delete_from_menu(middle);
    if (c.box_title) {
        ASSERT_TRUE(testing::wait_for([&] { return x.viewable_toplevel(c.box_title) != 0; }, 10000));
        // While the box shows, and after it closed, the entry stands.
        EXPECT_EQ(rows().size(), 1u);
        EXPECT_TRUE(shows_entry(px, middle));
        EXPECT_TRUE(answer_with_return(c.box_title));
    }
    if (c.kept) {
        EXPECT_EQ(rows().size(), 1u);
        // A box that closed over it leaves the spot to be painted again.
        EXPECT_TRUE(testing::wait_for([&] { return shows_entry(px, middle); }, 2000)) << std::hex
                                                                                      << pixel(px, middle);
        // The entry is still the one to delete: once the service agrees, it goes.
        write_config(service.base_url());
        answer_deletions_with(CannedResponse{204, ""});
        delete_from_menu(middle);
        EXPECT_TRUE(testing::wait_for([&] { return rows().empty(); }, 5000));
    } else {
        EXPECT_TRUE(testing::wait_for([&] { return rows().empty(); }, 5000));
        EXPECT_TRUE(testing::wait_for([&] { return !shows_entry(px, middle); }, 5000)) << std::hex
                                                                                       << pixel(px, middle);
    }
    EXPECT_EQ(x.viewable_toplevel("API Fehler"), 0u);
    // The live service heard of the first deletion unless it was unreachable.
    const std::vector<RecordedRequest> heard = service.requests("DELETE");
    ASSERT_GT(heard.size(), deletes);
    EXPECT_EQ(heard[deletes].path, "/time_entries/555.json");
    EXPECT_EQ(heard.size() - deletes, (c.answer ? 1u : 0u) + (c.kept ? 1u : 0u));
    stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeletionAnswerTest,
    ::testing::Values(DeletionCase{"ServerError", CannedResponse{500, R"({"error": "kaputt"})"}, "API Fehler", true},
                      DeletionCase{"NotFound", CannedResponse{404, R"({"error": "weg"})"}, nullptr, false},
                      DeletionCase{"UnreachableOnPortWith404", std::nullopt, "API Fehler", true}),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dayweave
