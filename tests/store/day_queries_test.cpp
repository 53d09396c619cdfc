// The day queries and the reader a redraw takes its rows from, on real
// SQLite files.
#include "store/day_queries.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <optional>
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

// Both queries on the same rows: inserted out of order, with neighbours on
// both sides that don't belong to the day; each with the columns it reads.
TEST_F(DayQueriesTest, RowsOfTheDayFromItsMidnightToTheNextInOrderWithTheirColumns) {
    struct Row {
        std::string name, start, end;
    };
    const std::vector<Row> inserted = {
        {"spät", "2024-03-07 23:55:00", "2024-03-08 00:00:00"},
        {"vorher", "2024-03-06 23:55:00", "2024-03-07 00:00:00"},
        {"nachher", "2024-03-08 00:00:00", "2024-03-08 00:05:00"},
        {"früh", "2024-03-07 00:00:00", "2024-03-07 00:05:00"},
    };
    struct Found {
        std::string name;
        LocalTime start, end;
        bool operator==(const Found&) const = default;
    };
    struct Case {
        const char* table;
        std::function<void(const Row&)> insert;
        // Reads the day, checks the columns of its own, gives name and times.
        std::function<std::vector<Found>(Database&, std::vector<SkippedRow>&)> read;
    };
    const std::vector<Case> cases = {
        {"activity_events",
         [&](const Row& r) {
             activity(r.name, r.start, r.end,
                      r.name == "spät" ? std::optional<std::string>("/usr/bin/spaet") : std::nullopt);
         },
         [](Database& db, std::vector<SkippedRow>& skipped) {
             std::vector<ActivityEvent> rows = query_activity(db, at(7, 0, 0), at(8, 0, 0), skipped);
             std::vector<Found> found;
             for (const ActivityEvent& e : rows) found.push_back({e.app_name, e.start_time, e.end_time});
             if (rows.size() == 2) {
                 EXPECT_EQ(rows[0].window_title, "Titel früh");
                 EXPECT_FALSE(rows[0].exe_path);  // NULL: the sampler had none
                 EXPECT_EQ(rows[1].exe_path, "/usr/bin/spaet");
             }
             return found;
         }},
        {"manual_events",
         [&](const Row& r) { manual(r.start, r.end, r.name, r.name == "spät" ? "Kommentar – zwei" : ""); },
         [](Database& db, std::vector<SkippedRow>& skipped) {
             std::vector<ManualEvent> rows = query_manual(db, at(7, 0, 0), at(8, 0, 0), skipped);
             std::vector<Found> found;
             for (const ManualEvent& e : rows) found.push_back({e.description, e.start_time, e.end_time});
             if (rows.size() == 2) {
                 EXPECT_EQ(rows[0].id, 4);
                 EXPECT_EQ(rows[0].comment, "");
                 EXPECT_EQ(rows[1].id, 1);
                 EXPECT_EQ(rows[1].comment, "Kommentar – zwei");
                 EXPECT_EQ(rows[1].external_id, "ext-spät");
                 EXPECT_EQ(rows[1].time_entry_id, "");  // the day's drawing doesn't need it
             }
             return found;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        for (const Row& r : inserted) c.insert(r);
        Database db(db_path);
        std::vector<SkippedRow> skipped;
        EXPECT_EQ(c.read(db, skipped),
                  (std::vector<Found>{{"früh", at(7, 0, 0), at(7, 0, 5)}, {"spät", at(7, 23, 55), at(8, 0, 0)}}));
        EXPECT_TRUE(skipped.empty());
    }
}

TEST_F(DayQueriesTest, ARowWithAnUnreadableStoredTimeIsSkippedAndNamed) {
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"2024-03-07 09:00:00", "gleich"},           // end
        {"2024-03-07 9:00", "2024-03-07 09:05:00"},  // start, still selected by the text comparison
        {"2024-03-07 09:00:00", "2024-02-30 09:05:00"},  // no such day
    };
    for (const auto& [start, end] : broken) {
        SCOPED_TRACE(start + " / " + end);
        {
            Database db(db_path);
            db.execute("DELETE FROM activity_events");
            db.execute("DELETE FROM manual_events");
            db.commit();
        }
        activity("gut", "2024-03-07 08:00:00", "2024-03-07 08:05:00");
        activity("a", start, end);
        manual("2024-03-07 08:00:00", "2024-03-07 08:05:00", "gut");
        manual(start, end, "x");
        Database db(db_path);
        std::vector<SkippedRow> skipped;
        std::vector<ActivityEvent> records = query_activity(db, at(7, 0, 0), at(8, 0, 0), skipped);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].app_name, "gut");
        std::vector<ManualEvent> entries = query_manual(db, at(7, 0, 0), at(8, 0, 0), skipped);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].description, "gut");
        ASSERT_EQ(skipped.size(), 2u);
        EXPECT_EQ(skipped[0].table, "activity_events");
        EXPECT_EQ(skipped[1].table, "manual_events");
        // The ids of the bad rows: the good ones went in first.
        std::int64_t bad_activity = 0;
        db.for_each_row("SELECT id FROM activity_events WHERE app_name = 'a'", {},
                        [&](const SqlRowView& r) { bad_activity = r.integer(0); });
        EXPECT_EQ(skipped[0].id, bad_activity);
        EXPECT_EQ(skipped[1].id, entries[0].id + 1);
        // The diagnostic line never quotes the stored text.
        const std::string line = skipped_rows_text(skipped);
        EXPECT_EQ(line.find(start), std::string::npos) << line;
        EXPECT_EQ(line.find(end), std::string::npos) << line;
    }
}

TEST(SkippedRowsText, CountsAndNamesTheFirstIdsOfEachTable) {
    EXPECT_EQ(skipped_rows_text({{"manual_events", 4}}),
              "1 Zeile ohne lesbare Start- oder Endzeit übersprungen: manual_events id 4");
    std::vector<SkippedRow> many;
    for (int id = 1; id <= 7; ++id) many.push_back({"activity_events", id});
    many.push_back({"manual_events", 9});
    many.push_back({"manual_events", 12});
    EXPECT_EQ(skipped_rows_text(many),
              "9 Zeilen ohne lesbare Start- oder Endzeit übersprungen: activity_events id 1, 2, 3, 4, 5 und 2 weitere; "
              "manual_events id 9, 12");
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

// A redraw while the database is deleted shows an empty day and leaves no
// file behind: the sampler makes the new one, with its tables.
TEST_F(DayQueriesTest, AMissingFileIsAnEmptyDayAndIsNotCreated) {
    std::filesystem::remove(db_path);
    DayReader rows(db_path, DAY);
    rows.open();
    EXPECT_TRUE(rows.activity().empty());
    EXPECT_TRUE(rows.manual().empty());
    rows.close();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(db_path)));
    EXPECT_THROW(rows.activity(), std::logic_error);  // closed is closed, file or not
}

TEST_F(DayQueriesTest, AFileThatCanNotBeOpenedFailsTheOpen) {
    std::filesystem::remove(db_path);
    std::filesystem::create_directory(db_path);
    DayReader rows(db_path, DAY);
    EXPECT_THROW({ rows.open(); rows.activity(); }, DatabaseError);
}

}  // namespace
}  // namespace dayweave
