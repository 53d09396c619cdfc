#include "store/manual_events.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

LocalTime at(int day, int hour, int minute) { return make_local_time(2024, 3, day, hour, minute); }

manual_events::NewManualEvent entry(LocalTime start, LocalTime end, SqlValue time_entry_id = std::string("1")) {
    return {start, end, "[#1] Aufgabe", std::string("1"), "", std::move(time_entry_id)};
}

class ManualEventsTest : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-manual");
    std::string db_path = dir + "/dayweave_5min.db";
    void SetUp() override { settings_manager::setup_database(db_path); }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<SqlRow> rows() {
        Database db(db_path);
        return db.query(
            "SELECT id, start_time, end_time, description, externalId, time_entry_id, comment, "
            "typeof(externalId), typeof(time_entry_id) FROM manual_events ORDER BY id");
    }
};

TEST_F(ManualEventsTest, OverlapCountsSharedTimeOnEveryDayButNotTouching) {
    manual_events::insert(db_path, entry(at(7, 10, 0), at(7, 11, 0)));
    manual_events::insert(db_path, entry(at(5, 9, 0), at(5, 9, 30)));
    manual_events::insert(db_path, entry(at(7, 23, 55), at(8, 0, 0)));  // the day's last block

    struct Case {
        const char* what;
        LocalTime start, end;
        bool overlaps;
    };
    const Case cases[] = {
        {"ends where an entry starts", at(7, 9, 0), at(7, 10, 0), false},
        {"starts where an entry ends", at(7, 11, 0), at(7, 11, 15), false},
        {"shares the entry's first block", at(7, 9, 55), at(7, 10, 5), true},
        {"shares the entry's last block", at(7, 10, 55), at(7, 11, 5), true},
        {"lies inside an entry", at(7, 10, 15), at(7, 10, 20), true},
        {"encloses an entry", at(7, 9, 0), at(7, 12, 0), true},
        {"meets an entry of another day", at(5, 9, 25), at(5, 9, 35), true},
        {"lies on a day without entries", at(6, 9, 0), at(6, 9, 30), false},
        {"ends where the last block starts", at(7, 23, 50), at(7, 23, 55), false},
        {"is the day's last block", at(7, 23, 55), at(8, 0, 0), true},
        {"starts at the next midnight", at(8, 0, 0), at(8, 0, 5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manual_events::overlaps(db_path, c.start, c.end), c.overlaps) << c.what;
}

TEST_F(ManualEventsTest, InsertStoresEveryColumnAndGivesTheRowId) {
    std::int64_t first = manual_events::insert(
        db_path, {at(7, 14, 5), at(7, 14, 20), "[#42] Fix login", std::int64_t{42}, "Login repariert", std::string("987")});
    std::int64_t second = manual_events::insert(
        db_path, {at(7, 23, 55), at(8, 0, 0), "[#ABC-7] Größe", std::string("ABC-7"), "", std::int64_t{0}});

    std::vector<SqlRow> stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], (SqlRow{first, "2024-03-07 14:05:00", "2024-03-07 14:20:00", "[#42] Fix login", "42", "987",
                                 "Login repariert", "text", "text"}));
    EXPECT_EQ(stored[1], (SqlRow{second, "2024-03-07 23:55:00", "2024-03-08 00:00:00", "[#ABC-7] Größe", "ABC-7", "0", "",
                                 "text", "text"}));
    EXPECT_NE(first, second);
}

TEST_F(ManualEventsTest, RefusedInsertIsRolledBackAndLeavesTheFileFree) {
    // A trigger that fails without undoing the row it follows: that row stays
    // in the open transaction, and a commit on failure would store it.
    {
        Database db(db_path);
        db.execute("CREATE TRIGGER refuse_comment AFTER INSERT ON manual_events WHEN NEW.comment = 'nein' "
                   "BEGIN SELECT RAISE(FAIL, 'Kommentar abgelehnt'); END");
        db.commit();
    }
    struct Case {
        manual_events::NewManualEvent event;
        std::string message;
    };
    manual_events::NewManualEvent refused_by_trigger = entry(at(7, 9, 0), at(7, 9, 5));
    refused_by_trigger.comment = "nein";
    const Case cases[] = {
        {entry(at(7, 9, 0), at(7, 9, 5), nullptr), "NOT NULL constraint failed: manual_events.time_entry_id"},
        {refused_by_trigger, "Kommentar abgelehnt"},
    };
    for (const Case& c : cases) {
        try {
            manual_events::insert(db_path, c.event);
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_TRUE(rows().empty()) << c.message;
    }
    manual_events::insert(db_path, entry(at(7, 9, 0), at(7, 9, 5)));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ManualEventsTest, TimeEntryIdIsReadAsTextOrNothingForAMissingRow) {
    std::int64_t booked = manual_events::insert(db_path, entry(at(7, 9, 0), at(7, 9, 5), std::string("77")));
    std::int64_t unbooked = manual_events::insert(db_path, entry(at(7, 9, 5), at(7, 9, 10), std::string("")));
    std::int64_t zero = manual_events::insert(db_path, entry(at(7, 9, 10), at(7, 9, 15), std::int64_t{0}));

    EXPECT_EQ(manual_events::time_entry_id(db_path, booked), "77");
    EXPECT_EQ(manual_events::time_entry_id(db_path, unbooked), "");
    EXPECT_EQ(manual_events::time_entry_id(db_path, zero), "0");
    EXPECT_EQ(manual_events::time_entry_id(db_path, zero + 1), std::nullopt);
}

TEST_F(ManualEventsTest, RemoveCommitsAndAMissingRowIsNoFailure) {
    std::int64_t kept = manual_events::insert(db_path, entry(at(7, 9, 0), at(7, 9, 5)));
    std::int64_t removed = manual_events::insert(db_path, entry(at(7, 9, 5), at(7, 9, 10)));
    manual_events::remove(db_path, removed);
    EXPECT_NO_THROW(manual_events::remove(db_path, removed));

    std::vector<SqlRow> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], SqlValue{kept});
}

// With the database deleted while the program runs, the reads and the
// deletion find nothing and leave no file behind (an empty one would stop
// the sampler from ever writing again); a booking makes the file anew, with
// every table, since its time is booked on the service already.
TEST_F(ManualEventsTest, WithoutADatabaseOnlyTheInsertMakesTheFileAndThenWithItsTables) {
    fs::remove(db_path);
    EXPECT_FALSE(manual_events::overlaps(db_path, at(7, 9, 0), at(7, 10, 0)));
    EXPECT_EQ(manual_events::time_entry_id(db_path, 1), std::nullopt);
    EXPECT_NO_THROW(manual_events::remove(db_path, 1));
    EXPECT_FALSE(fs::exists(fs::symlink_status(db_path)));

    std::int64_t id = manual_events::insert(db_path, entry(at(7, 9, 0), at(7, 9, 5), std::string("5")));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(manual_events::time_entry_id(db_path, id), "5");
    Database db(db_path);
    EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE name IN ('activity_events', 'settings', "
                       "'idx_manual_start_time')")
                  .size(),
              3u);
}


TEST_F(ManualEventsTest, AMovedEntryIsTestedAgainstTheOthersOnly) {
    const std::int64_t moved = manual_events::insert(db_path, entry(at(7, 10, 0), at(7, 11, 0)));
    manual_events::insert(db_path, entry(at(7, 11, 30), at(7, 12, 0)));
    struct Case {
        const char* what;
        LocalTime start, end;
        bool overlaps;
    };
    const Case cases[] = {
        {"later over its own old place", at(7, 10, 15), at(7, 11, 15), false},
        {"shortened inside its old place", at(7, 10, 30), at(7, 10, 45), false},
        {"stretched to touch the next", at(7, 10, 0), at(7, 11, 30), false},
        {"stretched into the next", at(7, 10, 0), at(7, 11, 35), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(manual_events::overlaps(db_path, c.start, c.end, moved), c.overlaps) << c.what;
        // Without leaving it out its own old place is in the way.
        EXPECT_TRUE(manual_events::overlaps(db_path, c.start, c.end)) << c.what;
    }
}

TEST_F(ManualEventsTest, UpdateChangesEveryColumnButTheIdAndFindReadsThemBack) {
    manual_events::NewManualEvent booked = entry(at(7, 10, 0), at(7, 11, 0), std::string("55"));
    booked.custom_fields = R"({"activity":"development"})";
    const std::int64_t id = manual_events::insert(db_path, booked);
    const std::int64_t other = manual_events::insert(db_path, entry(at(7, 12, 0), at(7, 13, 0)));
    std::optional<ManualEvent> read = manual_events::find(db_path, id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->custom_fields, R"({"activity":"development"})");
    EXPECT_EQ(read->time_entry_id, "55");

    const manual_events::NewManualEvent changed{at(7, 10, 30), at(7, 11, 15), "[#8] Zweite", std::int64_t{8},
                                                "neu", std::int64_t{56}, EntryState::confirmed, ""};
    EXPECT_TRUE(manual_events::update(db_path, id, changed));
    read = manual_events::find(db_path, id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->start_time, at(7, 10, 30));
    EXPECT_EQ(read->end_time, at(7, 11, 15));
    EXPECT_EQ(read->description, "[#8] Zweite");
    EXPECT_EQ(read->external_id, "8");
    EXPECT_EQ(read->comment, "neu");
    EXPECT_EQ(read->time_entry_id, "56");
    EXPECT_EQ(read->state, EntryState::confirmed);
    EXPECT_EQ(read->custom_fields, "");  // none chosen: NULL
    // The other row is untouched; a missing one is no failure.
    EXPECT_EQ(manual_events::find(db_path, other)->time_entry_id, "1");
    EXPECT_FALSE(manual_events::update(db_path, 999, changed));
    EXPECT_FALSE(manual_events::find(db_path, 999));
}

TEST_F(ManualEventsTest, ATableFromBeforeTheFieldChoicesGetsTheirColumnAndItsRowsReadWithout) {
    const std::string old_path = dir + "/alt.db";
    {
        Database db(old_path);
        db.execute(
            "CREATE TABLE manual_events (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME NOT NULL, "
            "end_time DATETIME NOT NULL, description TEXT NOT NULL, externalId TEXT NOT NULL, "
            "time_entry_id TEXT NOT NULL, comment TEXT NOT NULL, state TEXT)");
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES ('2024-03-07 10:00:00', '2024-03-07 10:30:00', '[#1] Alt', '1', '9', '')");
        db.commit();
    }
    settings_manager::setup_database(old_path);
    std::optional<ManualEvent> read = manual_events::find(old_path, 1);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->custom_fields, "");
    manual_events::NewManualEvent booked = entry(at(7, 11, 0), at(7, 11, 30));
    booked.custom_fields = R"({"activity":9})";
    EXPECT_EQ(manual_events::find(old_path, manual_events::insert(old_path, booked))->custom_fields, R"({"activity":9})");
}

}  // namespace
}  // namespace dayweave
