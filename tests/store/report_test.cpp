#include "store/report.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "api/json.hpp"
#include "store/database.hpp"
#include "store/manual_events.hpp"
#include "store/settings_manager.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace dayweave::report {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

LocalTime at(int day, int hour, int minute) { return make_local_time(2026, 12, day, hour, minute); }

class Report : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-report");
    std::string db_path = dir + "/dayweave_5min.db";

    void SetUp() override { settings_manager::setup_database(db_path); }
    void TearDown() override { fs::remove_all(dir); }

    void add(LocalTime start, LocalTime end, const std::string& task, const std::string& description,
             const std::string& comment, const std::string& entry_id, EntryState state = EntryState::confirmed) {
        manual_events::insert(db_path, {start, end, description, task, comment, entry_id, state});
    }

    struct Run {
        int status;
        std::string out, err;
    };
    Run run(std::vector<std::string> args) {
        std::ostringstream out, err;
        int status = run_report_cli(args, out, err);
        return {status, out.str(), err.str()};
    }
};

// What a spreadsheet would take for a separator, a quote, a line break or a
// formula comes out as plain text of the cell.
TEST(CsvField, QuotesAndDefusesHostileTexts) {
    struct Case {
        std::string text, field;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"sagt \"hallo\"", "\"sagt \"\"hallo\"\"\""},
        {"zwei\nZeilen", "\"zwei\nZeilen\""},
        {"mit\r\nCRLF", "\"mit\r\nCRLF\""},
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"=1+1", "'=1+1"},
        {"+49 30", "'+49 30"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rWagenrücklauf", "\"'\rWagenrücklauf\""},
        {"a=b", "a=b"},
        {"Grüße – 😀", "Grüße – 😀"},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_text_field(c.text), c.field) << c.text;
}

TEST(HoursText, TwoDecimalsWithAPointRoundedHalfUp) {
    struct Case {
        std::int64_t minutes;
        const char* text;
    };
    const Case cases[] = {{0, "0.00"}, {5, "0.08"}, {15, "0.25"}, {20, "0.33"}, {90, "1.50"}, {1440, "24.00"},
                          {3, "0.05"}};
    for (const Case& c : cases) EXPECT_EQ(hours_text(c.minutes), c.text) << c.minutes;
}

TEST_F(Report, EntriesOfTheDaysFromToBothIncludedAsCsv) {
    add(at(14, 23, 55), at(15, 0, 0), "1", "[#1] Vortag", "", "101");         // the day before: out
    add(at(15, 0, 0), at(15, 0, 30), "4711", "[#4711] Export", "=cmd|'/c calc'!A1", "102");
    add(at(15, 9, 5), at(15, 10, 0), "4711", "[#4711] Export", "Zeile eins\nZeile \"zwei\", fertig", "103");
    add(at(15, 11, 0), at(15, 11, 5), "7", "[#7] Gesendet", "", "", EntryState::pending);  // unconfirmed: out
    add(at(16, 8, 0), at(16, 8, 15), "-3", "[#-3] Minus", "Grüße", "104", EntryState::deleting);
    add(at(16, 23, 55), at(17, 0, 0), "8", "[#8] Spät", "", "105");
    add(at(17, 0, 0), at(17, 0, 5), "9", "[#9] Danach", "", "106");               // the day after: out

    Run r = run({"--from", "2026-12-15", "--to=2026-12-16", "--db", db_path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "date,start,end,minutes,hours,task_id,description,comment,time_entry_id\r\n"
              "2026-12-15,00:00,00:30,30,0.50,4711,[#4711] Export,'=cmd|'/c calc'!A1,102\r\n"
              "2026-12-15,09:05,10:00,55,0.92,4711,[#4711] Export,\"Zeile eins\nZeile \"\"zwei\"\", fertig\",103\r\n"
              "2026-12-16,08:00,08:15,15,0.25,'-3,[#-3] Minus,Grüße,104\r\n"
              "2026-12-16,23:55,24:00,5,0.08,8,[#8] Spät,,105\r\n");
}

TEST_F(Report, SumsPerTaskAndPerDayInCsvAndJson) {
    add(at(15, 9, 0), at(15, 9, 30), "4711", "[#4711] Export", "", "1");
    add(at(15, 10, 0), at(15, 10, 15), "12", "[#12] Review", "", "2");
    add(at(16, 9, 0), at(16, 9, 45), "4711", "[#4711] Export", "", "3");

    Run per_task = run({"--from", "2026-12-15", "--to", "2026-12-16", "--by", "task", "--db", db_path});
    ASSERT_EQ(per_task.status, 0) << per_task.err;
    EXPECT_EQ(per_task.out,
              "task_id,description,minutes,hours,entries\r\n"
              "4711,[#4711] Export,75,1.25,2\r\n"
              "12,[#12] Review,15,0.25,1\r\n");

    Run per_day = run({"--from", "2026-12-15", "--to", "2026-12-16", "--by", "day", "--format", "json", "--db", db_path});
    ASSERT_EQ(per_day.status, 0) << per_day.err;
    EXPECT_EQ(Json::parse(per_day.out), Json::parse(R"([
        {"date": "2026-12-15", "minutes": 45, "hours": 0.75, "entries": 2},
        {"date": "2026-12-16", "minutes": 45, "hours": 0.75, "entries": 1}])"));

    Run entries = run({"--from", "2026-12-16", "--to", "2026-12-16", "--format", "json", "--db", db_path});
    ASSERT_EQ(entries.status, 0) << entries.err;
    EXPECT_EQ(Json::parse(entries.out), Json::parse(R"([
        {"date": "2026-12-16", "start": "09:00", "end": "09:45", "minutes": 45, "hours": 0.75, "task_id": "4711",
         "description": "[#4711] Export", "comment": "", "time_entry_id": "3"}])"));
}

// The report only reads: a missing file is an error and stays missing, and a
// database from before the state column is read as it is.
TEST_F(Report, ReadsWithoutCreatingOrMigrating) {
    const std::string missing = dir + "/fehlt.db";
    Run r = run({"--from", "2026-12-15", "--to", "2026-12-15", "--db", missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Datenbank nicht lesbar: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(missing));

    const std::string old = dir + "/alt.db";
    {
        Database db(old);
        db.execute(
            "CREATE TABLE manual_events (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time DATETIME NOT NULL, "
            "end_time DATETIME NOT NULL, description TEXT NOT NULL, externalId TEXT NOT NULL, "
            "time_entry_id TEXT NOT NULL, comment TEXT NOT NULL)");
        db.execute("INSERT INTO manual_events (start_time, end_time, description, externalId, time_entry_id, comment) "
                   "VALUES ('2026-12-15 14:05:00', '2026-12-15 14:20:00', '[#42] Alt', '42', '987', '')");
        db.commit();
    }
    Run from_old = run({"--from", "2026-12-15", "--to", "2026-12-15", "--by", "day", "--db", old});
    ASSERT_EQ(from_old.status, 0) << from_old.err;
    EXPECT_EQ(from_old.out, "date,minutes,hours,entries\r\n2026-12-15,15,0.25,1\r\n");
    Database db(old);
    EXPECT_TRUE(db.query("SELECT 1 FROM pragma_table_info('manual_events') WHERE name = 'state'").empty());
}

TEST_F(Report, BadArgumentsExitWithTwoAndTheUsage) {
    const std::vector<std::string> cases[] = {
        {},
        {"--from", "2026-12-15"},
        {"--from", "2026-12-15", "--to", "2026-12-14"},
        {"--from", "2026-02-30", "--to", "2026-03-01"},
        {"--from", "15.12.2026", "--to", "2026-12-16"},
        {"--from", "2026-12-15", "--to", "2026-12-16", "--format", "xlsx"},
        {"--from", "2026-12-15", "--to", "2026-12-16", "--by", "week"},
        {"--from", "2026-12-15", "--to", "2026-12-16", "--gestern"},
        {"--from", "2026-12-15", "--to"},
    };
    for (const auto& args : cases) {
        Run r = run(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.err.find("Aufruf:"), std::string::npos) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
    }
    Run help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--by"), std::string::npos);
}

TEST_F(Report, TheProgramWritesTheReportToStandardOutput) {
    add(at(15, 9, 0), at(15, 9, 30), "4711", "[#4711] Export", "", "1");
    ChildProcess report({DAYWEAVE_REPORT_PATH, "--from", "2026-12-15", "--to", "2026-12-15", "--db", db_path});
    EXPECT_EQ(report.read_all(10000),
              "date,start,end,minutes,hours,task_id,description,comment,time_entry_id\r\n"
              "2026-12-15,09:00,09:30,30,0.50,4711,[#4711] Export,,1\r\n");
    EXPECT_EQ(report.wait(10000), 0);
}

}  // namespace
}  // namespace dayweave::report
