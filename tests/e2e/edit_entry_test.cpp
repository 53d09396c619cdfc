// Changing a booked entry in the real program, by pointer and keyboard
// through the X server, against a task service on 127.0.0.1 that changes
// time entries in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/json.hpp"
#include "booking_program.hpp"
#include "store/database.hpp"
#include "support/fake_service.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

using testing::RecordedRequest;

class EditEntryTest : public BookingProgramTest {
protected:
    void SetUp() override {
        BookingProgramTest::SetUp();
        Json config = Json::parse(testing::booking_service_config(service.base_url()));
        config["endpoints"]["update_time_entry"] = {
            {"method", "PUT"},
            {"path", "/time_entries/{time_entry_id}.json"},
            {"body", {{"hours", "{time_decimal}"}, {"comment", "{comment}"}, {"activity", "{custom_field_activity}"}}}};
        testing::write_file(home + "/Dayweave/api_config.json", config.dump(2));
    }
    // The one change the service was sent, once it was.
    Json sent_change() {
        require(testing::wait_for([&] { return !service.requests("PUT").empty(); }, 10000), "no change was sent");
        const RecordedRequest put = service.requests("PUT").front();
        EXPECT_EQ(put.path, "/time_entries/555.json");
        EXPECT_EQ(service.requests("PUT").size(), 1u);
        return Json::parse(put.body);
    }
    // The lowest height of the column at which the entry around `inside` shows.
    int bottom_of_entry(int inside) {
        int y = inside;
        while (y < canvas.y + canvas.height - 1 && shows_entry(px, y + 1)) ++y;
        return y;
    }
    // Starts the program and books one entry with the comment "gut"; keeps
    // where it was dragged on the screen, its row and its times.
    int top = 0, bottom = 0;
    SqlRow booked;
    LocalTime start_time{}, end_time{};
    void start_with_one_entry() {
        start();
        top = canvas.y + canvas.height / 3;
        bottom = top + 60;
        book(top, bottom, "gut");
        const std::vector<SqlRow> stored = rows();
        require(stored.size() == 1, "not one entry booked");
        booked = stored[0];
        start_time = parse_timestamp(as_text(booked[0])).value();
        end_time = parse_timestamp(as_text(booked[1])).value();
    }
};

TEST_F(EditEntryTest, ADoubleClickOpensTheEntrysChoiceAndOkChangesItOnTheServiceAndLocally) {
    start_with_one_entry();
    input.move_to(px, (top + bottom) / 2);
    input.click(1);
    input.click(1);
    xcb_window_t dialog = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (dialog = x.viewable_toplevel("Eintrag bearbeiten")) != 0; }, 10000))
        << "no dialog after the double-click";
    ASSERT_TRUE(testing::wait_for([&] { return x.is_ancestor_or_self(dialog, x.input_focus()); }, 5000));
    // The task is picked already: to the list, on to the comment, add to it, OK.
    input.key("Tab");
    input.key("Tab");
    input.key("End");
    input.type(" und fertig");
    input.key("Return");

    const Json body = sent_change();
    EXPECT_EQ(body["comment"], "gut und fertig");
    // The entry's own hours and field choice, as it was booked.
    EXPECT_EQ(body["activity"], "development");
    EXPECT_DOUBLE_EQ(std::stod(body["hours"].get<std::string>()), seconds_between(start_time, end_time) / 3600.0);
    EXPECT_TRUE(service.requests("POST").size() == 1 && service.requests("DELETE").empty());
    std::vector<SqlRow> stored;
    ASSERT_TRUE(testing::wait_for([&] {
        stored = rows();
        return stored.size() == 1 && as_text(stored[0][4]) == "gut und fertig";
    }, 5000)) << "the change was not stored";
    EXPECT_EQ(as_text(stored[0][5]), "555");
    EXPECT_EQ(stored[0][0], booked[0]);
    stop();
}

TEST_F(EditEntryTest, DraggingTheBottomEdgeDownTwoBlocksSendsTheLongerHours) {
    start_with_one_entry();
    const int edge = bottom_of_entry((top + bottom) / 2);
    input.move_to(px, edge - 5);
    input.move_to(px, edge - 1);
    input.button(1, true);
    for (int y = edge + 9; y < edge + 50; y += 10) input.move_to(px, y);
    input.move_to(px, edge + 50);
    input.button(1, false);

    const Json body = sent_change();
    EXPECT_DOUBLE_EQ(std::stod(body["hours"].get<std::string>()),
                     (seconds_between(start_time, end_time) + 10 * 60) / 3600.0);
    EXPECT_EQ(body["comment"], "gut");
    std::vector<SqlRow> stored;
    ASSERT_TRUE(testing::wait_for([&] {
        stored = rows();
        return stored.size() == 1 && stored[0][1] != booked[1];
    }, 5000)) << "the new end was not stored";
    EXPECT_EQ(stored[0][0], booked[0]);
    EXPECT_EQ(seconds_between(parse_timestamp(as_text(booked[1])).value(),
                              parse_timestamp(as_text(stored[0][1])).value()),
              10 * 60);
    stop();
}

}  // namespace
}  // namespace dayweave
