// The day queries and the reader a redraw takes its rows from, on real
// SQLite files.
#include "store/day_queries.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

const year_month_day DAY{year{2024} / 3 / 7};
LocalTime at(int d, int h, int m) { return make_local_time(2024, 3, d, h, m); }

class DayQueriesTest : public ::testing::Test {
protected:
    testing::TempHome home;
    std::string db_path = home.path() + "/day.db";
    void SetUp() override { settings_manager::setup_database(db_path); }

    void activity(const std::string& app, const std::string& start, const std::string& end,
                  std::optional<std::string> exe = std::nullopt) {
        Database db(db_path);
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time, exe_path) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {app, "Titel " + app, start, end, exe ? SqlValue{*exe} : SqlValue{nullptr}});
        db.commit();
    }
    void manual(const std::string& start, const std::string& end, const std::string& description,
                const std::string& comment = "") {
        Database db(db_path);
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {start, end, description, "ext-" + description, "te-" + description, comment});
        db.commit();
    }
};

TEST_F(DayQueriesTest, RecordsOfTheDayFromItsMidnightToTheNextInOrder) {
    // Inserted out of order; the neighbours on both sides don't belong to the day.
    activity("spaet", "2024-03-07 23:55:00", "2024-03-08 00:00:00", "/usr/bin/spaet");
    activity("vorher", "2024-03-06 23:55:00", "2024-03-07 00:00:00");
    activity("nachher", "2024-03-08 00:00:00", "2024-03-08 00:05:00");
    activity("frueh", "2024-03-07 00:00:00", "2024-03-07 00:05:00");
    Database db(db_path);
    std::vector<ActivityEvent> rows = query_activity(db, at(7, 0, 0), at(8, 0, 0));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].app_name, "frueh");
    EXPECT_EQ(rows[0].window_title, "Titel frueh");
    EXPECT_EQ(rows[0].start_time, at(7, 0, 0));
    EXPECT_EQ(rows[0].end_time, at(7, 0, 5));
    EXPECT_FALSE(rows[0].exe_path);  // NULL: the sampler had none
    EXPECT_EQ(rows[1].app_name, "spaet");
    EXPECT_EQ(rows[1].end_time, at(8, 0, 0));
    EXPECT_EQ(rows[1].exe_path, "/usr/bin/spaet");
}

TEST_F(DayQueriesTest, EntriesOfTheDayWithTheirColumnsAndNoTimeEntryId) {
    manual("2024-03-07 10:00:00", "2024-03-07 10:30:00", "#2 Später", "Kommentar – zwei");
    manual("2024-03-07 09:00:00", "2024-03-07 09:05:00", "#1 Früher");
    manual("2024-03-08 00:00:00", "2024-03-08 01:00:00", "#3 Morgen");
    Database db(db_path);
    std::vector<ManualEvent> rows = query_manual(db, at(7, 0, 0), at(8, 0, 0));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 2);
    EXPECT_EQ(rows[0].description, "#1 Früher");
    EXPECT_EQ(rows[0].start_time, at(7, 9, 0));
    EXPECT_EQ(rows[0].end_time, at(7, 9, 5));
    EXPECT_EQ(rows[0].comment, "");
    EXPECT_EQ(rows[1].id, 1);
    EXPECT_EQ(rows[1].description, "#2 Später");
    EXPECT_EQ(rows[1].comment, "Kommentar – zwei");
    EXPECT_EQ(rows[1].external_id, "ext-#2 Später");
    EXPECT_EQ(rows[1].time_entry_id, "");  // the day's drawing doesn't need it
}

TEST_F(DayQueriesTest, AnUnreadableStoredTimeFailsTheQueryWithItsText) {
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"2024-03-07 09:00:00", "gleich"},   // end
        {"2024-03-07 9:00", "2024-03-07 09:05:00"},  // start, still selected by the text comparison
    };
    for (const auto& [start, end] : broken) {
        Database db(db_path);
        db.execute("DELETE FROM activity_events");
        db.execute("DELETE FROM manual_events");
        db.commit();
        activity("a", start, end);
        manual(start, end, "x");
        const std::string bad = end == "gleich" ? end : start;
        for (auto query : {+[](Database& d) { query_activity(d, at(7, 0, 0), at(8, 0, 0)); },
                           +[](Database& d) { query_manual(d, at(7, 0, 0), at(8, 0, 0)); }}) {
            try {
                query(db);
                ADD_FAILURE() << "no failure for " << bad;
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("'" + bad + "'"), std::string::npos) << e.what();
            }
        }
    }
}

// Tries one write on a connection of its own that doesn't wait for locks.
int try_write(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    int rc = sqlite3_exec(db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('w', '1')", nullptr, nullptr,
                          nullptr);
    sqlite3_close(db);
    return rc;
}

TEST_F(DayQueriesTest, TheReaderHoldsOneStateOfTheFileFromOpenToClose) {
    activity("a", "2024-03-07 09:00:00", "2024-03-07 09:05:00");
    manual("2024-03-07 09:00:00", "2024-03-07 09:05:00", "#1");
    DayReader rows(db_path, DAY);
    EXPECT_EQ(rows.day(), DAY);
    EXPECT_EQ(rows.day_start(), at(7, 0, 0));
    EXPECT_THROW(rows.activity(), std::logic_error);  // not open yet
    EXPECT_EQ(try_write(db_path), SQLITE_OK);  // and nothing held

    rows.open();
    EXPECT_EQ(rows.activity().size(), 1u);
    // Between the two columns no write can land.
    EXPECT_EQ(try_write(db_path), SQLITE_BUSY);
    EXPECT_EQ(rows.manual().size(), 1u);
    rows.close();
    EXPECT_EQ(try_write(db_path), SQLITE_OK);
    EXPECT_THROW(rows.manual(), std::logic_error);

    {
        DayReader other(db_path, DAY);
        other.open();
        other.activity();
        EXPECT_EQ(try_write(db_path), SQLITE_BUSY);
    }
    // The end of the reader releases the file as close() does.
    EXPECT_EQ(try_write(db_path), SQLITE_OK);
}

TEST_F(DayQueriesTest, AFileThatCanNotBeOpenedFailsTheOpen) {
    std::filesystem::remove(db_path);
    std::filesystem::create_directory(db_path);
    DayReader rows(db_path, DAY);
    EXPECT_THROW({ rows.open(); rows.activity(); }, DatabaseError);
}

}  // namespace
}  // namespace dayweave
