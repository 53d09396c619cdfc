// The real program in an X session that nobody touches: once the session has
// had no input for the stored away threshold, the block the program samples
// is away time, stored and drawn as such.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "booking_program.hpp"
#include "platform/platform.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

class AwayProgramTest : public BookingProgramTest {
protected:
    std::string db_path() const { return home + "/Dayweave/dayweave_5min.db"; }

    // The left timeline: beside the manual column, as tall and at its height.
    Area auto_canvas() {
        for (const Area& a : areas_by_size(main))
            if (a.y == canvas.y && a.height == canvas.height && a.x + a.width <= canvas.x) return a;
        throw std::runtime_error("the automatic column was not found");
    }
};

// The shortest threshold the setting has, a minute, waited out for real: the
// end-to-end tests run one at a time, so nothing else sends input meanwhile.
TEST_F(AwayProgramTest, AnUntouchedSessionGivesAnAwayBlockDrawnGrey) {
    settings_manager::setup_database(db_path());
    {
        Database db(db_path());
        db.execute("INSERT INTO settings (key, value) VALUES ('away_threshold_minutes', '1')");
        db.commit();
    }
    // The session's own time since its last input, asked the way the program asks.
    std::unique_ptr<Platform> desktop = make_platform();
    std::optional<milliseconds> before;
    ASSERT_TRUE(testing::wait_for([&] {
        before = desktop->idle_time();
        return before && *before >= seconds{61};
    }, 100000)) << "the session never was a minute without input";

    start();
    std::vector<SqlRow> rows;
    ASSERT_TRUE(testing::wait_for([&] {
        rows = Database(db_path()).query(
            "SELECT app_name, window_title, exe_path IS NULL FROM activity_events ORDER BY start_time");
        return !rows.empty();
    }, 15000)) << "no block recorded";
    const std::optional<milliseconds> after = desktop->idle_time();
    ASSERT_TRUE(after);
    // The first block; a start just before a block's end may have the next one too.
    EXPECT_EQ(as_text(rows[0][0]), "Abwesend");
    // Whole minutes of the time without input when the block was sampled.
    const std::string title = as_text(rows[0][1]);
    bool one_of_them = false;
    for (auto n = floor<minutes>(*before).count(); n <= floor<minutes>(*after).count(); ++n)
        one_of_them = one_of_them || title == "Keine Eingabe seit " + std::to_string(n) + " min";
    EXPECT_TRUE(one_of_them) << title;
    EXPECT_EQ(as_text(rows[0][2]), "1") << "no executable";

    // The block is in view at the current time: grey, no palette colour.
    const Area left = auto_canvas();
    EXPECT_TRUE(testing::wait_for([&] { return column_has(left.x + left.width / 2, left, 0x5a5a5a); }, 5000));
    stop();
}

}  // namespace
}  // namespace dayweave
