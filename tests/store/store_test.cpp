#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "common/local_time.hpp"
#include "platform/install_paths.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/day_queries.hpp"
#include "store/manual_events.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::DiagCapture;
using testing::TempHome;

class StoreTest : public ::testing::Test {
protected:
    TempHome home;
    DiagCapture capture;
    void SetUp() override { app_config::load(); }
};

TEST_F(StoreTest, LocationsFollowTheHomeFolder) {
    using testing::native_path;
    EXPECT_EQ(app_config::APP_DIR(), home.path() + native_path("/Dayweave"));
    EXPECT_EQ(app_config::DB_PATH(), home.path() + native_path("/Dayweave/dayweave_5min.db"));
    EXPECT_EQ(app_config::CONFIG_PATH(), home.path() + native_path("/Dayweave/api_config.json"));
    EXPECT_EQ(app_config::ICON_CACHE_DIR(), home.path() + native_path("/Dayweave/icons"));
}

TEST(StoreFolders, MissingParentsOfTheHomeFolderAreCreated) {
    TempHome home;
    std::string nested = home.path() + "/a/b";
    testing::ScopedEnv nested_home(testing::HOME_VARIABLE, nested);
    app_config::load();
    EXPECT_TRUE(fs::is_directory(nested + "/Dayweave"));
}

TEST_F(StoreTest, DataFolderThatIsAFileFailsTheStart) {
    fs::remove_all(app_config::APP_DIR());
    testing::write_file(app_config::APP_DIR(), "kein Ordner");
    EXPECT_THROW(app_config::load(), std::system_error);
    EXPECT_ANY_THROW(app_config::initialize_config("/nonexistent"));
    EXPECT_ANY_THROW(settings_manager::setup_database());
}

std::vector<std::string> columns(Database& db, const std::string& table) {
    std::vector<std::string> out;
    for (auto& row : db.query("SELECT name, type FROM pragma_table_info(?)", {table}))
        out.push_back(as_text(row[0]) + " " + as_text(row[1]));
    return out;
}

TEST_F(StoreTest, NewDatabaseHasTheSchemaAndNoMigrationLine) {
    settings_manager::setup_database();
    Database db(app_config::DB_PATH());
    EXPECT_EQ(columns(db, "activity_events"),
              (std::vector<std::string>{"id INTEGER", "app_name TEXT", "window_title TEXT", "start_time DATETIME",
                                        "end_time DATETIME", "exe_path TEXT"}));
    EXPECT_EQ(columns(db, "manual_events"),
              (std::vector<std::string>{"id INTEGER", "start_time DATETIME", "end_time DATETIME",
                                        "description TEXT", "externalId TEXT", "time_entry_id TEXT",
                                        "comment TEXT", "state TEXT", "custom_fields TEXT"}));
    EXPECT_EQ(columns(db, "settings"), (std::vector<std::string>{"key TEXT", "value TEXT"}));
    EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'manual_events' "
                       "AND name = 'idx_manual_start_time'")
                  .size(),
              1u);
    EXPECT_TRUE(capture.lines().empty());
    // Running it again changes nothing and prints nothing.
    settings_manager::setup_database();
    EXPECT_TRUE(capture.lines().empty());
}

// A database from before `exe_path`, with one row.
void make_old_database(const std::string& path) {
    Database db(path);
    db.execute(
        "CREATE TABLE activity_events (id INTEGER PRIMARY KEY AUTOINCREMENT, app_name TEXT, window_title TEXT, "
        "start_time DATETIME UNIQUE, end_time DATETIME)");
    db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, ?, ?, ?)",
               {"alt.exe", "Alt", "2024-03-07 14:05:00", "2024-03-07 14:10:00"});
    db.commit();
}

TEST_F(StoreTest, OldDatabaseGetsExePathOnceAndKeepsItsRows) {
    make_old_database(app_config::DB_PATH());
    settings_manager::setup_database();
    settings_manager::setup_database();
    EXPECT_EQ(capture.count("Datenbank-Schema für 'activity_events' erfolgreich erweitert."), 1u);
    Database db(app_config::DB_PATH());
    auto rows = db.query("SELECT app_name, exe_path FROM activity_events");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_text(rows[0][0]), "alt.exe");
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(rows[0][1]));
}

// Entries booked before bookings were written ahead of the service call have
// no state; they read as settled, and the column comes once.
TEST_F(StoreTest, OldManualEntriesGetTheStateColumnAndStaySettled) {
    {
        Database db(app_config::DB_PATH());
        db.execute(
            "CREATE TABLE manual_events (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME NOT NULL, "
            "end_time DATETIME NOT NULL, description TEXT NOT NULL, externalId TEXT NOT NULL, "
            "time_entry_id TEXT NOT NULL, comment TEXT NOT NULL)");
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES ('2024-03-07 14:05:00', '2024-03-07 14:20:00', '[#42] Alt', '42', '987', '')");
        db.commit();
    }
    settings_manager::setup_database();
    settings_manager::setup_database();
    // One line for the state, one for the field choices.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>(2, "Datenbank-Schema für 'manual_events' erfolgreich erweitert.")));
    Database db(app_config::DB_PATH());
    std::vector<SkippedRow> skipped;
    std::vector<ManualEvent> rows =
        query_manual(db, make_local_time(2024, 3, 7, 0, 0), make_local_time(2024, 3, 8, 0, 0), skipped);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, EntryState::confirmed);
    EXPECT_EQ(manual_events::state(app_config::DB_PATH(), rows[0].id), EntryState::confirmed);
}

// Another connection holds the write lock of an old database for longer than
// the busy time-out: the migration must wait for it, not take the lock for
// "the column exists".
TEST_F(StoreTest, MigrationWaitsForALockThatOutlastsTheBusyTimeOut) {
    make_old_database(app_config::DB_PATH());
    Database holder(app_config::DB_PATH());
    holder.execute("INSERT INTO activity_events (app_name) VALUES ('halter')");  // holds the write lock
    int pauses = 0;
    settings_manager::LockRetry retry{3, [&] {
        if (++pauses == 1) holder.commit();  // the lock clears after the first attempt
    }};
    settings_manager::setup_database(app_config::DB_PATH(), retry);
    EXPECT_EQ(pauses, 1);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "Die Datenbank ist gesperrt (database is locked), neuer Versuch 2 von 3.");
    EXPECT_EQ(capture.lines()[1], "Datenbank-Schema für 'activity_events' erfolgreich erweitert.");
    Database db(app_config::DB_PATH());
    EXPECT_EQ(db.query("SELECT COUNT(*) FROM activity_events WHERE exe_path IS NULL")[0][0], SqlValue{std::int64_t{2}});
    EXPECT_NO_THROW(db.query("SELECT id FROM manual_events"));
}

TEST_F(StoreTest, MigrationThatStaysLockedFailsTheStartWithALineThatSaysSo) {
    make_old_database(app_config::DB_PATH());
    Database holder(app_config::DB_PATH());
    holder.execute("INSERT INTO activity_events (app_name) VALUES ('halter')");
    try {
        settings_manager::setup_database(app_config::DB_PATH(), settings_manager::LockRetry{1, {}});
        ADD_FAILURE() << "the locked migration passed for done";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Die Datenbank '" + app_config::DB_PATH() +
                                             "' ist gesperrt und wurde in 1 Versuchen nicht frei: database is locked");
    }
    holder.commit();
    Database db(app_config::DB_PATH());
    EXPECT_TRUE(db.query("SELECT name FROM pragma_table_info('activity_events') WHERE name = 'exe_path'").empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(StoreTest, DeletedDatabaseIsRecreatedWhole) {
    settings_manager::setup_database();
    fs::remove(app_config::DB_PATH());
    settings_manager::setup_database();
    Database db(app_config::DB_PATH());
    EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' "
                       "ORDER BY name")
                  .size(),
              4u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(StoreTest, SettingsKeepTheLastValueAndDefaultToEmpty) {
    settings_manager::setup_database();
    EXPECT_EQ(settings_manager::load_setting("nie"), "");
    settings_manager::save_setting("k", "erster");
    settings_manager::save_setting("k", "zweiter Wert; DROP TABLE settings; --");
    EXPECT_EQ(settings_manager::load_setting("k"), "zweiter Wert; DROP TABLE settings; --");
    EXPECT_EQ(settings_manager::load_setting("nie"), "");
}

TEST_F(StoreTest, WithoutADatabaseLoadingFindsNothingAndSavingMakesItWhole) {
    EXPECT_EQ(settings_manager::load_setting("k"), "");
    EXPECT_FALSE(fs::exists(app_config::DB_PATH()));
    settings_manager::save_setting("k", "v");
    EXPECT_EQ(settings_manager::load_setting("k"), "v");
    Database db(app_config::DB_PATH());
    EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE name IN ('activity_events', 'manual_events')").size(),
              2u);
}

TEST_F(StoreTest, ConnectionsWaitForALockedDatabase) {
    settings_manager::setup_database();
    Database holder(app_config::DB_PATH());
    holder.execute("INSERT INTO settings (key, value) VALUES ('a', 'b')");  // holds the write lock
    auto begin = std::chrono::steady_clock::now();
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.commit();
    });
    EXPECT_NO_THROW(settings_manager::save_setting("c", "d"));
    release.join();
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(250));
}

// Tells the test when SQLite found the file locked, and lets the writer retry.
struct BusySignal {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    static int handler(void* data, int) {
        auto* self = static_cast<BusySignal*>(data);
        {
            std::lock_guard lock(self->mutex);
            ++self->calls;
        }
        self->changed.notify_all();
        sqlite3_sleep(5);  // SQLite's own pause between two tries
        return 1;
    }
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return calls > 0; });
    }
};

TEST_F(StoreTest, AReadSnapshotSeesOneStateAndReleasesTheFileAtItsEnd) {
    settings_manager::setup_database();
    auto count = [](Database& db) {
        return std::get<std::int64_t>(db.query("SELECT COUNT(*) FROM settings").at(0).at(0));
    };
    settings_manager::save_setting("a", "1");
    Database reader(app_config::DB_PATH());
    BusySignal busy;
    std::atomic<int> write_result{-1};
    std::thread writer;
    {
        ReadSnapshot snapshot(reader);
        EXPECT_EQ(count(reader), 1);
        // A writer of its own, which tells when it meets the snapshot's lock.
        writer = std::thread([&] {
            sqlite3* db = nullptr;
            sqlite3_open(app_config::DB_PATH().c_str(), &db);
            sqlite3_busy_handler(db, BusySignal::handler, &busy);
            write_result = sqlite3_exec(db, "INSERT INTO settings (key, value) VALUES ('b', '2')", nullptr, nullptr,
                                        nullptr);
            sqlite3_close(db);
        });
        // Not ASSERT: the writer must be joined whatever happens.
        EXPECT_TRUE(busy.wait(std::chrono::seconds(5))) << "the writer never waited for the snapshot";
        EXPECT_EQ(write_result, -1);  // still waiting
        EXPECT_EQ(count(reader), 1);
        // A failing read inside leaves the snapshot to be ended all the same.
        EXPECT_THROW(reader.query("SELECT nothing FROM nowhere"), DatabaseError);
    }
    writer.join();
    EXPECT_EQ(write_result, SQLITE_OK);
    EXPECT_FALSE(reader.in_transaction());
    EXPECT_EQ(count(reader), 2);
}

TEST_F(StoreTest, RowsReadInPlaceGiveSqliteTextAndTypes) {
    settings_manager::setup_database();
    Database db(app_config::DB_PATH());
    std::vector<std::string> texts;
    std::vector<size_t> kinds;
    db.for_each_row("SELECT 'Größe', 42, 1.5, NULL", {}, [&](const SqlRowView& row) {
        ASSERT_EQ(row.size(), 4);
        for (int c = 0; c < row.size(); ++c) kinds.push_back(row.value(c).index());
        for (int c = 0; c < row.size(); ++c) texts.emplace_back(row.text(c));
        EXPECT_TRUE(row.is_null(3));
        EXPECT_EQ(row.integer(1), 42);
    });
    EXPECT_EQ(kinds, (std::vector<size_t>{3, 1, 2, 0}));  // text, integer, real, null
    EXPECT_EQ(texts, (std::vector<std::string>{"Größe", "42", "1.5", ""}));
}

TEST(Timestamps, TextFormRoundTrips) {
    LocalTime t = make_local_time(2024, 3, 7, 14, 5);
    EXPECT_EQ(format_timestamp(t), "2024-03-07 14:05:00");
    EXPECT_EQ(parse_timestamp("2024-03-07 14:05:00"), t);
    EXPECT_EQ(format_timestamp(make_local_time(987, 1, 2, 3, 4)), "0987-01-02 03:04:00");
    for (const char* bad : {"2024-03-07T14:05:00", "2024-03-07 14:05", "2024-02-30 00:00:00",
                            "2024-03-07 24:00:00", "2024-03-07 14:05:00.5", ""})
        EXPECT_FALSE(parse_timestamp(bad)) << bad;
}

// Both day queries, on the data folder's own file, for a day asked for by a
// time in its afternoon: its midnight belongs to it, the next one doesn't.
TEST_F(StoreTest, DaySelectionIncludesItsMidnightAndExcludesTheNext) {
    settings_manager::setup_database();
    const std::vector<const char*> starts = {"2024-03-06 23:55:00", "2024-03-07 00:00:00", "2024-03-07 23:55:00",
                                             "2024-03-08 00:00:00"};
    struct Case {
        const char* table;
        std::function<std::vector<LocalTime>(Database&, LocalTime, LocalTime, std::vector<SkippedRow>&)> query;
    };
    const std::vector<Case> cases = {
        {"activity_events",
         [](Database& db, LocalTime from, LocalTime to, std::vector<SkippedRow>& skipped) {
             std::vector<LocalTime> found;
             for (const ActivityEvent& e : query_activity(db, from, to, skipped)) found.push_back(e.start_time);
             return found;
         }},
        {"manual_events",
         [](Database& db, LocalTime from, LocalTime to, std::vector<SkippedRow>& skipped) {
             std::vector<LocalTime> found;
             for (const ManualEvent& e : query_manual(db, from, to, skipped)) found.push_back(e.start_time);
             return found;
         }},
    };
    Database db(app_config::DB_PATH());
    // Inserted latest first, so the order comes from the query.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        db.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES ('a', 'b', ?, ?)",
                   {*it, *it});
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES (?, ?, 'c', 'e', 't', '')",
                   {*it, *it});
    }
    db.commit();
    LocalTime day = make_local_time(2024, 3, 7, 15, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::vector<SkippedRow> skipped;
        EXPECT_EQ(c.query(db, start_of_day(day), start_of_next_day(day), skipped),
                  (std::vector<LocalTime>{make_local_time(2024, 3, 7, 0, 0), make_local_time(2024, 3, 7, 23, 55)}));
        EXPECT_TRUE(skipped.empty());
    }
}

}  // namespace
}  // namespace dayweave

namespace dayweave {
namespace {

// A connection holds the pages it has read, not room for twenty set aside at
// its start (about 90 kB with 4 kB pages).
TEST(DatabaseMemory, AConnectionTakesMemoryForThePagesItReadsOnly) {
    std::string dir = testing::make_temp_dir("dayweave-db-memory");
    const std::string path = dir + "/m.db";
    {
        Database setup(path);
        setup.execute("CREATE TABLE t (x INTEGER)");
        setup.execute("INSERT INTO t VALUES (1)");
        setup.commit();
    }
    const sqlite3_int64 before = sqlite3_memory_used();
    {
        Database reader(path);
        ASSERT_EQ(reader.query("SELECT x FROM t").size(), 1u);
        EXPECT_LT(sqlite3_memory_used() - before, 48 * 1024);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dayweave
