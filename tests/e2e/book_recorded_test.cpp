// Booking what was recorded, in the real program: a double-click on a block
// of the automatic column opens the search dialog over the block's span,
// searching for the id its window title names, against a task service on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "booking_program.hpp"
#include "common/local_time.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {
namespace {

using testing::CannedResponse;
using testing::RecordedRequest;

constexpr std::uint32_t FIRST_APP_COLOUR = 0x4e79a7;  // the day's first application

TEST_F(BookingProgramTest, ADoubleClickOnARecordedBlockSearchesItsTitlesIdAndBooksItsSpan) {
    service.respond([](const RecordedRequest& r) {
        if (r.method == "GET") return CannedResponse{200, R"({"tasks": [{"id": 4711, "title": "Export"}]})"};
        return CannedResponse{201, R"({"time_entry": {"id": 555}})"};
    });
    // Fifteen minutes of one window, half an hour before now: in view once
    // the program has scrolled to the current time.
    const std::string db_path = home + "/Dayweave/dayweave_5min.db";
    settings_manager::setup_database(db_path);
    const LocalTime now = local_now();
    const LocalTime midnight = start_of_day(now);
    const auto minute = std::chrono::floor<std::chrono::minutes>(now - midnight).count();
    const LocalTime first = midnight + std::chrono::minutes(std::max<long long>(0, minute - minute % 5 - 30));
    {
        Database db(db_path);
        for (int m : {0, 5, 10})
            db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES "
                       "('firefox', '#4711 Export der Zeiteinträge \u2013 Firefox', ?, ?)",
                       {format_timestamp(first + std::chrono::minutes(m)),
                        format_timestamp(first + std::chrono::minutes(m + 5))});
        db.commit();
    }
    start();
    const Area left = auto_canvas(main);
    const int ax = left.x + left.width / 2;
    // The block's middle on the screen, by its colour.
    std::optional<int> top, bottom;
    require(testing::wait_for([&] {
        const std::vector<std::uint32_t> column = pixels({0, ax, left.y, 1, left.height});
        top.reset();
        for (int i = 0; i < static_cast<int>(column.size()); ++i) {
            if (column[static_cast<std::size_t>(i)] != FIRST_APP_COLOUR) continue;
            if (!top) top = i;
            bottom = i;
        }
        return top.has_value();
    }, 10000), "the recorded block is not drawn");
    const int y = left.y + (*top + *bottom) / 2;
    input.move_to(ax, y);
    input.click(1);
    input.click(1);

    search_dialog();
    // The search went out without a key pressed; once its only hit is
    // listed, Return picks it and the next Return books it.
    require(testing::wait_for([&] {
        input.key("Return");
        return testing::wait_for([&] { return !service.requests("POST").empty(); }, 300);
    }, 10000), "nothing was booked");
    const std::vector<RecordedRequest> searches = service.requests("GET");
    ASSERT_EQ(searches.size(), 1u);
    EXPECT_EQ(searches[0].query, "search=4711");
    const RecordedRequest post = service.requests("POST").front();
    EXPECT_EQ(post.path, "/tasks/4711/time_entries");
    EXPECT_EQ(Json::parse(post.body)["hours"], "0.25");
    std::vector<SqlRow> stored;
    ASSERT_TRUE(testing::wait_for([&] { return !(stored = rows()).empty(); }, 5000));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(as_text(stored[0][0]), format_timestamp(first));
    EXPECT_EQ(as_text(stored[0][1]), format_timestamp(first + std::chrono::minutes(15)));
    EXPECT_EQ(as_text(stored[0][3]), "4711");
    // Beside the block, on the manual column.
    EXPECT_TRUE(testing::wait_for([&] { return shows_entry(px, y); }, 5000)) << std::hex << pixel(px, y);
    stop();
}

}  // namespace
}  // namespace dayweave
