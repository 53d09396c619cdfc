// The week view in the real program, by pointer and keyboard through the X
// server: "Woche" shows the week's figures as bars, a click on a day's row
// opens that day, and "Exportieren…" saves the week through Tk's save dialog
// or says why it could not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "booking_program.hpp"
#include "common/local_time.hpp"
#include "store/rows.hpp"
#include "store/settings_manager.hpp"
#include "store/week_queries.hpp"
#include "timeline/week_view.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

class WeekViewProgramTest : public BookingProgramTest {
protected:
    std::string db_path = home + "/Dayweave/dayweave_5min.db";
    LocalTime now = local_now();
    LocalTime midnight = start_of_day(now);
    year_month_day today{floor<days>(now)};
    int today_index = int(weekday(sys_days(today)).iso_encoding()) - 1;
    int other_index = (today_index + 3) % 7;  // another day of this week
    LocalTime other_midnight = midnight + days(other_index - today_index);

    void SetUp() override {
        BookingProgramTest::SetUp();
        settings_manager::setup_database(db_path);
    }
    void record(LocalTime start, int blocks, const std::string& app) {
        Database db(db_path);
        for (int i = 0; i < blocks; ++i) {
            const LocalTime s = start + minutes(5 * i);
            db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, 'F', ?, ?)",
                       {app, format_timestamp(s), format_timestamp(s + minutes(5))});
        }
        db.commit();
    }
    void entry(LocalTime start, int length_minutes) {
        Database db(db_path);
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES (?, ?, '[#7] Fix login', '7', '555', 'gut')",
                   {format_timestamp(start), format_timestamp(start + minutes(length_minutes))});
        db.commit();
    }

    // The navigation's buttons in the top row, from the right: the gear, then "Woche".
    Area week_button() {
        std::vector<Area> row;
        for (const Area& a : areas_by_size(main))
            if (a.width < 200 && a.height < 60 && a.y < canvas.y) row.push_back(a);
        require(!row.empty(), "the navigation was not found");
        const int top = std::min_element(row.begin(), row.end(), [](const Area& a, const Area& b) {
                            return a.y < b.y;
                        })->y;
        std::erase_if(row, [&](const Area& a) { return a.y >= top + 20; });
        std::sort(row.begin(), row.end(), [](const Area& a, const Area& b) { return a.x > b.x; });
        require(row.size() >= 2, "the navigation's buttons were not found");
        return row[1];
    }
    // The week's canvas: the largest window of the main window in the
    // canvas colour.
    std::optional<Area> week_canvas() {
        for (const Area& a : areas_by_size(main))
            if (a.width > 600 && a.height > 400 && pixel(a.x + 2, a.y + 2) == 0x3a3a3a) return a;
        return std::nullopt;
    }
    void click_at(int x, int y) {
        input.move_to(x, y);
        input.click(1);
    }
    static int middle_x(const Area& a) { return a.x + a.width / 2; }
    static int middle_y(const Area& a) { return a.y + a.height / 2; }
    // The bars of day i: whether its row shows that colour where the bars begin.
    bool row_has(const Area& week, int i, std::uint32_t colour) {
        const int top = week.y + WEEK_ROWS_TOP + i * WEEK_ROW_HEIGHT;
        return column_has(week.x + WEEK_BAR_LEFT + 2, Area{0, 0, top, 0, WEEK_ROW_HEIGHT}, colour);
    }
};

TEST_F(WeekViewProgramTest, WocheShowsTheWeeksBarsAClickOpensADayAndExportierenSavesTheWeek) {
    // Today: two hours recorded well away from now, one of them booked.
    const LocalTime today_start = midnight + hours(now - midnight < hours(12) ? 20 : 2);
    record(today_start, 24, "editor");
    entry(today_start, 60);
    // The other day: recorded around the time of day the view scrolls to.
    const int now_minute = int(duration_cast<minutes>(now - midnight).count()) / 5 * 5;
    const int from = std::max(0, now_minute - 60), to = std::min(1440, now_minute + 60);
    record(other_midnight + minutes(from), (to - from) / 5, "browser");
    start();
    const Area woche = week_button();
    const Area day_canvas = canvas;
    int now_y = 0;
    for (int y = canvas.y; y < canvas.y + canvas.height && !now_y; ++y)
        if (pixel(px, y) == 0xff0000) now_y = y;

    click_at(middle_x(woche), middle_y(woche));
    std::optional<Area> week;
    ASSERT_TRUE(testing::wait_for([&] { return (week = week_canvas()).has_value() && row_has(*week, today_index, 0xf18557); }, 5000))
        << "the week view never showed today's booking";
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("day " + std::to_string(i));
        EXPECT_EQ(row_has(*week, i, 0x4e79a7), i == today_index || i == other_index);  // recorded
        EXPECT_EQ(row_has(*week, i, 0xf18557), i == today_index);                      // booked
    }
    EXPECT_THROW(manual_canvas(main), std::runtime_error);  // the timelines gave way to the week

    // A click on the other day's row opens that day, without the time line
    // of today and with its records where today's time was.
    click_at(week->x + 60, week->y + WEEK_ROWS_TOP + other_index * WEEK_ROW_HEIGHT + WEEK_ROW_HEIGHT / 2);
    ASSERT_TRUE(testing::wait_for([&] {
        try {
            canvas = manual_canvas(main);
        } catch (const std::runtime_error&) {
            return false;
        }
        return !week_canvas() && !column_has(px, canvas, 0xff0000);
    }, 5000)) << "the day did not open";
    EXPECT_EQ(canvas.x, day_canvas.x);
    // The automatic column's right third, left of the gap, where no label is.
    ASSERT_GT(now_y, 0);
    const Area line{0, canvas.x - 10 - canvas.width / 3, now_y + 3, canvas.width / 3 - 10, 1};
    EXPECT_TRUE(testing::wait_for([&] {
        const std::vector<std::uint32_t> p = pixels(line);
        return std::count(p.begin(), p.end(), 0x4e79a7u) > line.width / 2;
    }, 5000)) << "the other day's records are not where today's time was";

    // Back to the week, and its CSV through the save dialog: Return takes
    // the offered name in the home folder.
    click_at(middle_x(woche), middle_y(woche));
    ASSERT_TRUE(testing::wait_for([&] { return (week = week_canvas()).has_value(); }, 5000));
    std::optional<Area> export_button;
    for (const Area& a : areas_by_size(main))
        if (a.width < 200 && a.height < 60 && a.y < week->y && a.y > woche.y + woche.height) export_button = a;
    ASSERT_TRUE(export_button) << "no \"Exportieren…\"";
    EXPECT_GT(export_button->x, week->x + week->width / 2);
    click_at(middle_x(*export_button), middle_y(*export_button));
    ASSERT_TRUE(answer_with_return("Woche exportieren")) << "no save dialog";
    const IsoWeek iso = iso_week_of(today);
    char name[64];
    std::snprintf(name, sizeof name, "/Dayweave-Woche-%04d-%02u.csv", iso.year, iso.number);
    const std::string file = home + name;
    ASSERT_TRUE(testing::wait_for([&] { return std::filesystem::exists(file); }, 5000)) << file;
    std::string csv;
    ASSERT_TRUE(testing::wait_for([&] {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        csv = text.str();
        return csv.find("555") != std::string::npos;
    }, 5000)) << csv;
    const std::string day_text = format_timestamp(today_start).substr(0, 10);
    const std::string start_text = format_timestamp(today_start).substr(11, 5);
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "date,start,end,minutes,hours,task_id,description,comment,time_entry_id\r\n");
    EXPECT_NE(csv.find(day_text + "," + start_text + ","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",60,1.00,7,[#7] Fix login,gut,555"), std::string::npos) << csv;

    // A database that can't be read: a German box, and no file.
    std::filesystem::remove(file);
    std::filesystem::rename(db_path, db_path + ".weg");
    std::filesystem::create_directory(db_path);
    click_at(middle_x(*export_button), middle_y(*export_button));
    ASSERT_TRUE(answer_with_return("Woche exportieren")) << "no save dialog";
    EXPECT_TRUE(answer_with_return("Export fehlgeschlagen"));
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove(db_path);
    std::filesystem::rename(db_path + ".weg", db_path);
    stop();
}

}  // namespace
}  // namespace dayweave
