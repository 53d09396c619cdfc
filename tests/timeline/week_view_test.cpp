#include "timeline/week_view.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/database.hpp"
#include "store/manual_events.hpp"
#include "store/rows.hpp"
#include "store/settings_manager.hpp"
#include "store/week_queries.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

constexpr year_month_day MONDAY{year{2026} / 12 / 14};

LocalTime at(int day, int hour, int minute) { return make_local_time(2026, 12, day, hour, minute); }

TEST(WeekOf, MondayOfTheIsoWeekAndItsNumber) {
    struct Case {
        year_month_day day, monday;
        const char* title;
    };
    const Case cases[] = {
        {year{2026} / 12 / 14, year{2026} / 12 / 14, "Woche 51 · 14.12. – 20.12.2026"},
        {year{2026} / 12 / 20, year{2026} / 12 / 14, "Woche 51 · 14.12. – 20.12.2026"},
        {year{2027} / 1 / 1, year{2026} / 12 / 28, "Woche 53 · 28.12. – 03.01.2027"},  // 2026 has 53 weeks
        {year{2025} / 1 / 1, year{2024} / 12 / 30, "Woche 1 · 30.12. – 05.01.2025"},
        {year{2024} / 2 / 29, year{2024} / 2 / 26, "Woche 9 · 26.02. – 03.03.2024"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(monday_of(c.day), c.monday) << c.title;
        std::array<DayFigures, 7> week;
        for (int i = 0; i < 7; ++i) week[i].date = year_month_day{sys_days(c.monday) + days(i)};
        EXPECT_EQ(week_title(week), c.title);
    }
}

class WeekFigures : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-week");
    std::string db_path = dir + "/dayweave_5min.db";
    void SetUp() override { settings_manager::setup_database(db_path); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Five-minute blocks of one application from start for `blocks` blocks.
    void record(LocalTime start, int blocks, const std::string& app) {
        Database db(db_path);
        for (int i = 0; i < blocks; ++i) {
            const LocalTime s = start + minutes(5 * i);
            db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, ?, ?, ?)",
                       {app, "Titel", format_timestamp(s), format_timestamp(s + minutes(5))});
        }
        db.commit();
    }
    void book(LocalTime start, LocalTime end) {
        manual_events::insert(db_path, {start, end, "[#1] Aufgabe", std::string("1"), "", std::string("9")});
    }
};

TEST_F(WeekFigures, RecordedBookedAndNotYetBookedPerDayAwayApart) {
    record(at(13, 23, 0), 12, "firefox");         // the Sunday before: not this week
    record(at(14, 9, 0), 12, "firefox");          // Monday 09:00–10:00
    record(at(14, 10, 0), 6, AWAY_APP_NAME);      // then half an hour away
    book(at(14, 9, 15), at(14, 9, 45));           // half of the hour booked
    book(at(14, 12, 0), at(14, 12, 30));          // booked without a record
    record(at(20, 23, 55), 1, "code");            // Sunday's last block
    book(at(20, 23, 55), at(21, 0, 0));
    record(at(21, 0, 0), 3, "code");              // the next Monday: not this week

    Database db(db_path);
    const std::array<DayFigures, 7> week = week_figures(db, MONDAY);
    EXPECT_EQ(week[0].date, MONDAY);
    EXPECT_EQ(week[6].date, year{2026} / 12 / 20);
    struct Expected {
        int recorded, away, booked, unbooked;
    };
    const Expected expected[7] = {{60, 30, 60, 30}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                  {0, 0, 0, 0},     {0, 0, 0, 0}, {5, 0, 5, 0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(week[i].recorded_minutes, expected[i].recorded) << i;
        EXPECT_EQ(week[i].away_minutes, expected[i].away) << i;
        EXPECT_EQ(week[i].booked_minutes, expected[i].booked) << i;
        EXPECT_EQ(week[i].unbooked_minutes, expected[i].unbooked) << i;
    }
    EXPECT_EQ(week_totals_text(week), "Erfasst 1.08h · Gebucht 1.08h · Offen 0.50h");
}

class WeekCanvas : public ::testing::Test {
protected:
    tk::Interp ui;
    const std::string canvas = ".w";
    void SetUp() override {
        ui.call({"canvas", canvas, "-width", 800, "-height", 700});
        ui.call({"pack", canvas});
        ui.call({"update"});
    }
    std::vector<std::string> texts_of(const std::string& tag) {
        std::vector<std::string> out;
        for (const tk::Obj& id : ui.call({canvas, "find", "withtag", tag}).elements())
            if (ui.call_string({canvas, "type", id.str()}) == "text")
                out.push_back(ui.call_string({canvas, "itemcget", id.str(), "-text"}));
        return out;
    }
};

TEST_F(WeekCanvas, EachDayShowsItsFiguresAndCarriesItsTag) {
    std::array<DayFigures, 7> week;
    for (int i = 0; i < 7; ++i) week[i].date = year_month_day{sys_days(MONDAY) + days(i)};
    week[2] = {week[2].date, 450, 15, 375, 75};
    ASSERT_TRUE(draw_week(ui, canvas, week));
    EXPECT_EQ(texts_of(week_day_tag(2)),
              (std::vector<std::string>{"Mi 16.12.", "7.50h erfasst", "6.25h gebucht", "1.25h offen"}));
    EXPECT_EQ(texts_of(week_day_tag(0))[0], "Mo 14.12.");
    EXPECT_EQ(ui.call({canvas, "find", "withtag", WEEK_DAY_TAG}).elements().size(),
              7u * 5 + 3);  // per day a band, a label and three figures; three bars on Wednesday
    // The longest bar is the recorded one, and it fits the canvas with its figure.
    double longest = 0;
    for (const tk::Obj& id : ui.call({canvas, "find", "withtag", week_day_tag(2)}).elements()) {
        if (ui.call_string({canvas, "type", id.str()}) != "rectangle") continue;
        std::vector<tk::Obj> box = ui.call({canvas, "coords", id.str()}).elements();
        if (box[0].to_double() > 0) longest = std::max(longest, box[2].to_double());
    }
    EXPECT_GT(longest, 400);
    EXPECT_LE(longest, 800 - 100);
    // A click finds its day's row anywhere across it, and no day above the rows.
    EXPECT_EQ(week_day_at(ui, canvas, 5, WEEK_ROWS_TOP + 2 * WEEK_ROW_HEIGHT + 3), 2);
    EXPECT_EQ(week_day_at(ui, canvas, 790, WEEK_ROWS_TOP + 7 * WEEK_ROW_HEIGHT - 3), 6);
    EXPECT_EQ(week_day_at(ui, canvas, 30, WEEK_ROWS_TOP - 5), std::nullopt);
    // Drawing again replaces the week instead of adding to it.
    const std::size_t count = ui.call({canvas, "find", "all"}).elements().size();
    ASSERT_TRUE(draw_week(ui, canvas, week));
    EXPECT_EQ(ui.call({canvas, "find", "all"}).elements().size(), count);
}

}  // namespace
}  // namespace dayweave
