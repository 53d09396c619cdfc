#include "capture/sampler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/fake_platform.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/database_file.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::ClockStopped;
using testing::DiagCapture;
using testing::FakeClock;
using testing::TempHome;

struct Row {
    std::string app, title, start, end;
    std::optional<std::string> exe;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.app << " | " << r.title << " | " << r.start << " | " << r.end << " | "
              << (r.exe ? *r.exe : "NULL") << "}";
}

class SamplerTest : public ::testing::Test {
protected:
    TempHome home;
    DiagCapture capture;
    FakePlatform platform;
    FakeClock clock{make_local_time(2024, 3, 7, 10, 3, 20.5)};

    void SetUp() override {
        app_config::load();
        settings_manager::setup_database();
        platform.foreground = ForegroundWindow{7, "Bericht.odt - Textverarbeitung"};
        platform.window_pids[7] = 4242;
        platform.executables[4242] = "/usr/lib/libreoffice/program/soffice.bin";
    }

    std::vector<Row> rows() {
        Database db(app_config::DB_PATH());
        std::vector<Row> out;
        for (auto& r : db.query("SELECT app_name, window_title, start_time, end_time, exe_path FROM activity_events ORDER BY start_time")) {
            std::optional<std::string> exe;
            if (!std::holds_alternative<std::nullptr_t>(r[4])) exe = as_text(r[4]);
            out.push_back({as_text(r[0]), as_text(r[1]), as_text(r[2]), as_text(r[3]), exe});
        }
        return out;
    }

    // Runs the never-ending thread body for `passes` passes.
    void run_passes(Sampler& sampler, int passes) {
        clock.sleeps_allowed = passes - 1;
        EXPECT_THROW(sampler.track_activity_in_blocks(), ClockStopped);
    }
};

TEST_F(SamplerTest, StartInsideABlockRecordsItAtOnceThenSamplesJustAfterTheNextBlockStarts) {
    Sampler sampler(platform, clock, app_config::DB_PATH());
    std::vector<LocalTime> pass_times;
    platform.on_foreground = [&] {
        pass_times.push_back(clock.now());
        return platform.foreground;
    };
    run_passes(sampler, 2);
    ASSERT_EQ(clock.sleeps.size(), 2u);
    EXPECT_NEAR(clock.sleeps[0], 100.5, 1e-6);
    EXPECT_EQ(pass_times.size(), 2u);
    EXPECT_EQ(format_timestamp(pass_times[1]), "2024-03-07 10:05:01");
    const std::string exe = "/usr/lib/libreoffice/program/soffice.bin";
    EXPECT_EQ(rows(), (std::vector<Row>{
                          {"soffice.bin", "Bericht.odt - Textverarbeitung", "2024-03-07 10:00:00", "2024-03-07 10:05:00", exe},
                          {"soffice.bin", "Bericht.odt - Textverarbeitung", "2024-03-07 10:05:00", "2024-03-07 10:10:00", exe},
                      }));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SamplerTest, StartAtTheEndOfABlockSleepsOnlyTheRestPlusASecond) {
    clock.set(make_local_time(2024, 3, 7, 10, 4, 59.6));
    Sampler sampler(platform, clock, app_config::DB_PATH());
    run_passes(sampler, 2);
    EXPECT_NEAR(clock.sleeps[0], 1.4, 1e-6);
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].start, "2024-03-07 10:00:00");
    EXPECT_EQ(r[1].start, "2024-03-07 10:05:00");
}

TEST_F(SamplerTest, PassThatOverrunsItsBlockIsFollowedAtOnce) {
    clock.set(make_local_time(2024, 3, 7, 10, 4, 59.0));
    clock.tick = std::chrono::seconds(2);  // each look at the clock costs two seconds
    Sampler sampler(platform, clock, app_config::DB_PATH());
    sampler.run_pass();
    EXPECT_TRUE(clock.sleeps.empty());
    sampler.run_pass();
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].start, "2024-03-07 10:05:00");
}

TEST_F(SamplerTest, RestartWithinABlockKeepsTheEarlierRecord) {
    Sampler first(platform, clock, app_config::DB_PATH());
    first.run_pass();
    platform.foreground = ForegroundWindow{7, "Anderes Fenster"};
    FakeClock later(make_local_time(2024, 3, 7, 10, 4, 0));
    Sampler second(platform, later, app_config::DB_PATH());
    second.run_pass();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].title, "Bericht.odt - Textverarbeitung");
}

TEST_F(SamplerTest, AppNameIsTheFileNamePartOfThePath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
#ifdef _WIN32
        {"C:\\Programme\\Werkzeug\\werkzeug.exe", "werkzeug.exe"},
#else
        // A backslash belongs to the file name here, whatever it looks like.
        {"/tmp/[exec touch x] $x {y} \\z", "[exec touch x] $x {y} \\z"},
        {"/home/a\\b/werk\\zeug", "werk\\zeug"},
        {"C:\\Programme\\werkzeug.exe", "C:\\Programme\\werkzeug.exe"},
#endif
        {"/usr/bin/firefox-esr", "firefox-esr"},
        {"/opt/Mein Programm/bin/run.sh", "run.sh"},
        {"plain", "plain"},
    };
    for (const auto& [path, app] : cases) {
        platform.executables[4242] = path;
        ActivityEvent e = Sampler(platform, clock, app_config::DB_PATH()).sample(clock.now());
        EXPECT_EQ(e.app_name, app) << path;
        EXPECT_EQ(e.exe_path, path);
    }
}

TEST_F(SamplerTest, FallbackTakesTheAppNameFromTheTitle) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Bericht - Textverarbeitung", "Textverarbeitung"},
        // Unicode white space around the piece: no-break, em and ideographic spaces.
        {"Bericht -\u00a0Textverarbeitung\u00a0", "Textverarbeitung"},
        {"Notiz -\u2003\u3000Editor\u2003", "Editor"},
        {"\u3000\u202f", ""},
        {"a - b - c", "c"},
        {"Mein-Projekt", "Projekt"},
        {"  Ohne Strich  ", "Ohne Strich"},
        {"Endet mit -", ""},
    };
    platform.window_pids.clear();  // get_window_process_id: ProcessGoneError
    for (const auto& [title, app] : cases) {
        platform.foreground = ForegroundWindow{7, title};
        ActivityEvent e = Sampler(platform, clock, app_config::DB_PATH()).sample(clock.now());
        EXPECT_EQ(e.app_name, app) << title;
        EXPECT_EQ(e.window_title, title);
        EXPECT_FALSE(e.exe_path);
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SamplerTest, EachNamedFailureKindTakesTheSilentFallback) {
    const std::vector<std::function<void()>> failures = {
        [] { throw ProcessGoneError("weg"); },
        [] { throw AccessDeniedError("verweigert"); },
        [] { throw WindowServiceError("X weg"); },
    };
    for (const auto& fail : failures) {
        platform.on_process_executable = [&](std::int64_t) -> std::string { fail(); return {}; };
        ActivityEvent e = Sampler(platform, clock, app_config::DB_PATH()).sample(clock.now());
        EXPECT_EQ(e.app_name, "Textverarbeitung");
        EXPECT_FALSE(e.exe_path);
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SamplerTest, FallbackWhoseWindowQueryFailsTooRecordsIdle) {
    int calls = 0;
    platform.on_foreground = [&]() -> std::optional<ForegroundWindow> {
        if (++calls == 1) throw WindowServiceError("X weg");
        throw std::runtime_error("immer noch weg");
    };
    Sampler sampler(platform, clock, app_config::DB_PATH());
    sampler.run_pass();
    EXPECT_EQ(rows(), (std::vector<Row>{{"System", "Inaktiv / Kein Fenster", "2024-03-07 10:00:00",
                                         "2024-03-07 10:05:00", std::nullopt}}));
}

TEST_F(SamplerTest, NoWindowOrEmptyTitleRecordsTheDefaults) {
    for (std::optional<ForegroundWindow> w : {std::optional<ForegroundWindow>{}, std::optional<ForegroundWindow>{ForegroundWindow{7, ""}}}) {
        platform.foreground = w;
        platform.calls.clear();
        ActivityEvent e = Sampler(platform, clock, app_config::DB_PATH()).sample(clock.now());
        EXPECT_EQ(e.app_name, "System");
        EXPECT_EQ(e.window_title, "Inaktiv / Kein Fenster");
        EXPECT_FALSE(e.exe_path);
        EXPECT_EQ(platform.calls, std::vector<std::string>{"foreground"});
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(SamplerTest, UnexpectedFailurePrintsALineAndKeepsWhatWasKnown) {
    // Fails while asking for the process: nothing is known yet.
    platform.on_window_process_id = [](WindowHandle) -> std::int64_t { throw std::runtime_error("Seltsam"); };
    Sampler sampler(platform, clock, app_config::DB_PATH());
    sampler.run_pass();
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Ein unerwarteter Fehler beim Tracking ist aufgetreten: Seltsam"});
    EXPECT_EQ(rows(), (std::vector<Row>{{"System", "Inaktiv / Kein Fenster", "2024-03-07 10:00:00",
                                         "2024-03-07 10:05:00", std::nullopt}}));
}

TEST_F(SamplerTest, IconStepSeesEachSampleAndItsFailureChangesNothing) {
    std::vector<std::string> seen;
    Sampler sampler(platform, clock, app_config::DB_PATH(),
                    [&](const std::string& app, const std::string& path, WindowHandle window) {
        seen.push_back(app + "|" + path + "|" + std::to_string(window));
        throw std::runtime_error("Symbol kaputt");
    });
    sampler.run_pass();
    EXPECT_EQ(seen, std::vector<std::string>{"soffice.bin|/usr/lib/libreoffice/program/soffice.bin|7"});
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].app, "soffice.bin");
}

TEST_F(SamplerTest, ClockGoingBackAnHourKeepsTheRecordsOfTheRepeatedHour) {
    clock.set(make_local_time(2024, 10, 27, 2, 0, 30));
    Sampler sampler(platform, clock, app_config::DB_PATH());
    for (int i = 0; i < 12; ++i) sampler.run_pass();  // 02:00 .. 02:55
    auto before = rows();
    ASSERT_EQ(before.size(), 12u);
    EXPECT_EQ(before.back().start, "2024-10-27 02:55:00");
    // 03:00 summer time is 02:00 winter time: the wall clock shows 02:00 again.
    clock.set(make_local_time(2024, 10, 27, 2, 0, 1));
    platform.foreground = ForegroundWindow{7, "Nach der Umstellung"};
    for (int i = 0; i < 12; ++i) sampler.run_pass();
    auto after = rows();
    EXPECT_EQ(after, before);
    sampler.run_pass();
    EXPECT_EQ(rows().back().start, "2024-10-27 03:00:00");
    EXPECT_EQ(rows().back().title, "Nach der Umstellung");
}

TEST_F(SamplerTest, ClockGoingForwardLeavesTheSkippedHourEmpty) {
    clock.set(make_local_time(2024, 3, 31, 1, 55, 10));
    Sampler sampler(platform, clock, app_config::DB_PATH());
    sampler.run_pass();                                  // 01:55
    clock.set(make_local_time(2024, 3, 31, 3, 0, 1));  // 02:00 does not exist
    sampler.run_pass();
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].start, "2024-03-31 01:55:00");
    EXPECT_EQ(r[1].start, "2024-03-31 03:00:00");
}

TEST_F(SamplerTest, FailingInsertDoesNotEndTheSamplerAndTheBlockIsSavedLater) {
    // A missing table fails at once where a locked file would wait five
    // seconds first; the recovery is the same.
    std::string path = app_config::DB_PATH();
    Sampler sampler(platform, clock, path);
    Database blocker(path);
    blocker.execute("DROP TABLE activity_events");
    sampler.run_pass();  // no table: the insert fails
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("Block 2024-03-07 10:00:00 konnte nicht gespeichert werden"), std::string::npos);
    settings_manager::setup_database(path);
    sampler.run_pass();  // next block: both are written
    auto r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].start, "2024-03-07 10:00:00");
    EXPECT_EQ(r[1].start, "2024-03-07 10:05:00");
}

// The database file is replaced while the sampler holds its connection: the
// old connection can never write again, so recovery needs a fresh one.
TEST_F(SamplerTest, WritingResumesOnADatabaseFileThatWasReplacedMeanwhile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets nobody delete or replace the database file while the sampler holds it open";
#endif
    const std::string path = app_config::DB_PATH();
    const std::string other = home.path() + "/other.db";
    struct Case {
        std::string name;
        std::function<void()> replace;
        std::vector<std::string> starts;  // in the file at the path afterwards
    };
    const std::vector<Case> cases = {
        {"another database moved over it",
         [&] {
             settings_manager::setup_database(other);
             fs::rename(other, path);
         },
         {"2024-03-07 10:05:00", "2024-03-07 10:10:00"}},
        {"removed and a good copy put back",
         [&] {
             fs::copy_file(path, other);
             fs::remove(path);
             fs::copy_file(other, path);
             fs::remove(other);
         },
         {"2024-03-07 10:00:00", "2024-03-07 10:05:00", "2024-03-07 10:10:00"}},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        settings_manager::setup_database(path);
        const size_t lines_before = capture.lines().size();
        clock.set(make_local_time(2024, 3, 7, 10, 3, 20.5));
        Sampler sampler(platform, clock, path);
        sampler.run_pass();  // 10:00, on the first file
        c.replace();
        sampler.run_pass();  // 10:05: the old connection fails
        sampler.run_pass();  // 10:10: a new one writes both
        std::vector<std::string> starts;
        for (const Row& r : rows()) starts.push_back(r.start);
        EXPECT_EQ(starts, c.starts) << c.name;
        EXPECT_EQ(capture.lines().size() - lines_before, 1u) << c.name;
    }
}

// The database deleted while the program runs, and maybe something put in
// its place without the tables: the sampler makes them and keeps recording.
TEST_F(SamplerTest, AfterTheDatabaseIsDeletedRecordingGoesOnInAFileWithTheTables) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets nobody delete or replace the database file while the sampler holds it open";
#endif
    const std::string path = app_config::DB_PATH();
    struct Case {
        std::string name;
        std::function<void()> put_back;  // after the deletion; may do nothing
    };
    const std::vector<Case> cases = {
        {"nothing put back", [] {}},
        {"an empty file", [&] { testing::write_file(path, ""); }},
        {"a database without tables",
         [&] {
             Database other(path);
             other.execute("PRAGMA user_version = 1");
         }},
    };
    for (const Case& c : cases) {
        fs::remove(path);
        settings_manager::setup_database(path);
        clock.set(make_local_time(2024, 3, 7, 10, 3, 20.5));
        Sampler sampler(platform, clock, path);
        sampler.run_pass();  // 10:00, on the first file
        fs::remove(path);
        c.put_back();
        sampler.run_pass();  // 10:05: the old connection can't write to a deleted file
        sampler.run_pass();  // 10:10: a new file with the tables takes both
        sampler.run_pass();  // 10:15: and the next ones
        std::vector<std::string> starts;
        for (const Row& r : rows()) starts.push_back(r.start);
        EXPECT_EQ(starts, (std::vector<std::string>{"2024-03-07 10:05:00", "2024-03-07 10:10:00",
                                                    "2024-03-07 10:15:00"}))
            << c.name;
    }
}

// The settings dialog's deletion closes the sampler's connection first: the
// next block makes the file again with all its tables and is stored in its
// own pass, without a failure in between.
TEST_F(SamplerTest, AfterDeleteDatabaseTheNextBlockMakesTheFileAgainAndIsStored) {
    const std::string path = app_config::DB_PATH();
    Sampler sampler(platform, clock, path);
    sampler.run_pass();  // 10:00, on the first file
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(database_file::delete_database(path, sampler.writer().get()), database_file::Removal::deleted);
    EXPECT_FALSE(fs::exists(path));
    sampler.run_pass();  // 10:05
    const std::string exe = "/usr/lib/libreoffice/program/soffice.bin";
    EXPECT_EQ(rows(), (std::vector<Row>{{"soffice.bin", "Bericht.odt - Textverarbeitung", "2024-03-07 10:05:00",
                                         "2024-03-07 10:10:00", exe}}));
    Database db(path, Database::Open::existing);
    EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE name IN ('manual_events', 'settings', "
                       "'idx_manual_start_time')").size(),
              3u);
    EXPECT_TRUE(capture.lines().empty());
}

// Blocks kept after the deletion are not lost at the exit either.
TEST_F(SamplerTest, KeptBlocksGoIntoADatabaseMadeAgainAtExit) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets nobody delete or replace the database file while the sampler holds it open";
#endif
    const std::string path = app_config::DB_PATH();
    Sampler sampler(platform, clock, path);
    sampler.run_pass();  // 10:00
    fs::remove(path);
    testing::write_file(path, "");  // what a redraw used to leave there
    sampler.run_pass();  // 10:05 fails on the deleted file and is kept
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(sampler.save_kept(std::chrono::seconds(2)));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].start, "2024-03-07 10:05:00");
    EXPECT_EQ(capture.lines().size(), 1u);
}

// Makes every insert into activity_events fail at once, until dropped.
void refuse_inserts(const std::string& path) {
    Database db(path);
    db.execute("CREATE TRIGGER refuse BEFORE INSERT ON activity_events BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END");
    db.commit();
}

void allow_inserts(const std::string& path) {
    Database db(path);
    db.execute("DROP TRIGGER refuse");
    db.commit();
}

TEST_F(SamplerTest, KeptBlocksAreSavedOnceMoreAtExit) {
    const std::string path = app_config::DB_PATH();
    refuse_inserts(path);
    Sampler sampler(platform, clock, path);
    sampler.run_pass();
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(rows().empty());
    allow_inserts(path);
    EXPECT_TRUE(sampler.save_kept(std::chrono::seconds(2)));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].start, "2024-03-07 10:00:00");
    EXPECT_TRUE(sampler.save_kept(std::chrono::seconds(2)));  // nothing left: nothing to do
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(SamplerTest, SavingKeptBlocksAtExitWaitsNoLongerThanItsLimit) {
    const std::string path = app_config::DB_PATH();
    refuse_inserts(path);
    Sampler sampler(platform, clock, path);
    sampler.run_pass();
    allow_inserts(path);
    Database holder(path);
    holder.execute("INSERT INTO settings (key, value) VALUES ('a', 'b')");  // holds the write lock
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(sampler.save_kept(std::chrono::milliseconds(300)));
    auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(spent, std::chrono::milliseconds(250));
    EXPECT_LT(spent, std::chrono::milliseconds(2000));  // far below the five-second busy time-out
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[1], "1 nicht gespeicherte Blöcke wurden beim Beenden verworfen: database is locked");
    holder.commit();
    sampler.run_pass();  // the record is still kept: the next block saves both
    EXPECT_EQ(rows().size(), 2u);
}

// Idle for at least the stored threshold: the block is away, and neither the
// window in front nor its process nor its icon is asked for.
TEST_F(SamplerTest, NoInputForTheThresholdRecordsTheBlockAsAway) {
    using namespace std::chrono;
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // the setting's text; none: never saved
        std::optional<milliseconds> idle;   // none: the system can't say
        std::optional<std::string> away_title;  // none: the window in front is recorded
    };
    const Case cases[] = {
        {"ten minutes by default", std::nullopt, minutes{10}, "Keine Eingabe seit 10 min"},
        {"just short of the default", std::nullopt, minutes{10} - milliseconds{1}, std::nullopt},
        {"stored one minute", "1", seconds{61}, "Keine Eingabe seit 1 min"},
        {"whole minutes, rounded down", "5", minutes{127} + seconds{59}, "Keine Eingabe seit 127 min"},
        {"short of the stored minute", "1", seconds{59}, std::nullopt},
        {"0 is never", "0", hours{24}, std::nullopt},
        {"the system can't say", "1", std::nullopt, std::nullopt},
        {"no number: the default", "zehn", minutes{10}, "Keine Eingabe seit 10 min"},
        {"no number, short of the default", "5 min", minutes{9}, std::nullopt},
        {"below the range is never", "-5", hours{24}, std::nullopt},
        {"beyond the range is a day", "99999999999999999999", minutes{1439}, std::nullopt},
        {"a day", "99999", minutes{1440}, "Keine Eingabe seit 1440 min"},
    };
    int icon_steps = 0;
    Sampler sampler(platform, clock, app_config::DB_PATH(),
                    [&](const std::string&, const std::string&, WindowHandle) { ++icon_steps; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Database db(app_config::DB_PATH());
        db.execute("DELETE FROM settings");
        if (c.stored) db.execute("INSERT INTO settings (key, value) VALUES ('away_threshold_minutes', ?)", {*c.stored});
        db.commit();
        platform.idle = c.idle;
        platform.calls.clear();
        icon_steps = 0;
        const ActivityEvent e = sampler.sample(clock.now());
        if (c.away_title) {
            EXPECT_EQ(e.app_name, "Abwesend");
            EXPECT_EQ(e.window_title, *c.away_title);
            EXPECT_FALSE(e.exe_path);
            EXPECT_TRUE(platform.calls.empty());
            EXPECT_EQ(icon_steps, 0);
        } else {
            EXPECT_EQ(e.app_name, "soffice.bin");
            EXPECT_EQ(e.window_title, "Bericht.odt - Textverarbeitung");
            EXPECT_EQ(icon_steps, 1);
        }
    }
    EXPECT_TRUE(capture.lines().empty());
}

// The setting is read at every block: a change in the settings dialog counts
// from the next block on, without a restart.
TEST_F(SamplerTest, TheThresholdIsReadAgainAtEveryBlock) {
    platform.idle = std::chrono::minutes{3};
    settings_manager::save_setting("away_threshold_minutes", "2");
    Sampler sampler(platform, clock, app_config::DB_PATH());
    sampler.run_pass();  // 10:00
    settings_manager::save_setting("away_threshold_minutes", "0");
    sampler.run_pass();  // 10:05
    settings_manager::save_setting("away_threshold_minutes", "3");
    sampler.run_pass();  // 10:10
    const std::string exe = "/usr/lib/libreoffice/program/soffice.bin";
    EXPECT_EQ(rows(), (std::vector<Row>{
                          {"Abwesend", "Keine Eingabe seit 3 min", "2024-03-07 10:00:00", "2024-03-07 10:05:00",
                           std::nullopt},
                          {"soffice.bin", "Bericht.odt - Textverarbeitung", "2024-03-07 10:05:00",
                           "2024-03-07 10:10:00", exe},
                          {"Abwesend", "Keine Eingabe seit 3 min", "2024-03-07 10:10:00", "2024-03-07 10:15:00",
                           std::nullopt},
                      }));
    EXPECT_TRUE(capture.lines().empty());
}

TEST(SamplerBlocks, BlockStartsAreMultiplesOfFiveMinutes) {
    EXPECT_EQ(format_timestamp(block_start(make_local_time(2024, 3, 7, 10, 3, 20.5))), "2024-03-07 10:00:00");
    EXPECT_EQ(format_timestamp(block_start(make_local_time(2024, 3, 7, 10, 5, 0))), "2024-03-07 10:05:00");
    EXPECT_EQ(format_timestamp(block_start(make_local_time(2024, 3, 7, 23, 59, 59.999))), "2024-03-07 23:55:00");
    EXPECT_EQ(format_timestamp(block_start(make_local_time(2024, 3, 8, 0, 0, 0))), "2024-03-08 00:00:00");
}

}  // namespace
}  // namespace dayweave
