#include "store/database_file.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>

#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using database_file::Removal;
using testing::read_file;
using testing::write_file;

constexpr int ROWS = 500;

class DatabaseFile : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-dbfile");
    std::string db = dir + "/dayweave_5min.db";
    void TearDown() override { fs::remove_all(dir); }

    bool present(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

    void fill(const std::string& path) {
        settings_manager::setup_database(path);
        Database d(path);
        for (int i = 0; i < ROWS; ++i)
            d.execute("INSERT INTO activity_events (app_name, window_title, start_time, end_time) VALUES (?, ?, ?, ?)",
                      {std::string("alt"), std::string(200, 'a'), std::int64_t{i}, std::int64_t{i}});
        d.commit();
    }

    // A database and its hot journal, as a crash in the middle of a write
    // leaves them: a writer spills its changes into the file, and both files
    // are copied to each of `targets` before it gets to roll back
    // (`bare` gets the file alone).
    void make_hot_journal(const std::vector<std::string>& targets, const std::string& bare) {
        std::string source = dir + "/quelle.db";
        fill(source);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(source.c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer,
                               "PRAGMA cache_size = 1; BEGIN; UPDATE activity_events SET app_name = 'neu', "
                               "window_title = replace(window_title, 'a', 'b');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(writer);
        ASSERT_TRUE(fs::file_size(source + "-journal") > 0);
        fs::copy_file(source, bare);
        for (const std::string& target : targets) {
            fs::copy_file(source, target, fs::copy_options::overwrite_existing);
            fs::copy_file(source + "-journal", target + "-journal", fs::copy_options::overwrite_existing);
        }
        sqlite3_close(writer);
    }

    std::int64_t count(const std::string& path, const std::string& where = "1") {
        Database d(path);
        return std::get<std::int64_t>(d.query("SELECT count(*) FROM activity_events WHERE " + where).front().front());
    }
};

TEST_F(DatabaseFile, DeletesTheFileAndItsHotJournalSoANewDatabaseStartsEmpty) {
    std::string control = dir + "/vergleich.db", bare = dir + "/ohne.db";
    make_hot_journal({db, control}, bare);

    // The changes are in the file, and the journal is hot: opening the copy
    // beside it rolls them back, and the journal is used up.
    EXPECT_GT(count(bare, "app_name = 'neu'"), 0);
    EXPECT_EQ(count(control, "app_name = 'alt'"), ROWS);
    EXPECT_FALSE(present(control + "-journal"));

#ifdef _WIN32
    GTEST_SKIP() << "Windows refuses to delete a file that an open connection holds; the sampler's own connection "
                    "is closed through its writer first";
#endif
    {
        Database sampler(db);  // the sampler keeps its connection open all along
        EXPECT_EQ(database_file::delete_database(db), Removal::deleted);
    }
    EXPECT_FALSE(present(db));
    EXPECT_FALSE(present(db + "-journal"));

    settings_manager::setup_database(db);
    EXPECT_EQ(count(db), 0);
    EXPECT_FALSE(present(db + "-journal"));
    Database fresh(db);
    EXPECT_EQ(std::get<std::string>(fresh.query("PRAGMA integrity_check").front().front()), "ok");
}

TEST_F(DatabaseFile, CompanionsGoWithTheFileAndNothingElseDoes) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-journal"}, {"-wal", "-shm"}, {"-journal", "-wal", "-shm"}};
    const std::vector<std::string> bystanders = {db + ".bak", dir + "/anderes.db-journal", db + "-journal.alt"};
    for (const std::string& b : bystanders) write_file(b, "bleibt");
    for (const auto& suffixes : cases) {
        fill(db);
        for (const std::string& suffix : suffixes) write_file(db + suffix, "alt");
        EXPECT_EQ(database_file::delete_database(db), Removal::deleted);
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            EXPECT_FALSE(present(db + suffix)) << suffix << " after " << suffixes.size() << " companions";
    }
    for (const std::string& b : bystanders) EXPECT_EQ(read_file(b), "bleibt") << b;
}

TEST_F(DatabaseFile, AlreadyGoneIsReportedAndAStaleJournalGoesAnyway) {
    EXPECT_EQ(database_file::delete_database(db), Removal::already_gone);
    write_file(db + "-journal", "übrig");
    EXPECT_EQ(database_file::delete_database(db), Removal::already_gone);
    EXPECT_FALSE(present(db + "-journal"));
}

TEST_F(DatabaseFile, ALinkIsRemovedNotItsTarget) {
    std::string target = dir + "/ziel.db";
    fill(target);
    std::error_code ec;
    fs::create_symlink(target, db, ec);
    if (ec == std::errc::function_not_supported)
        GTEST_SKIP() << "wine makes no symbolic links (CreateSymbolicLinkW is not implemented)";
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(database_file::delete_database(db), Removal::deleted);
    EXPECT_FALSE(present(db));
    EXPECT_EQ(count(target), ROWS);
}

// Refused even for root: a folder at the database's path. Its journal stays.
TEST_F(DatabaseFile, ARefusedRemovalThrowsTheSystemsTextAndKeepsTheJournal) {
    fs::create_directory(db);
    write_file(db + "-journal", "gehört dazu");
    try {
        database_file::delete_database(db);
        ADD_FAILURE() << "no failure";
    } catch (const std::system_error& e) {
        // Windows refuses DeleteFileW on a folder as access denied.
#ifdef _WIN32
        const int refusal = EACCES;
#else
        const int refusal = EISDIR;
#endif
        EXPECT_EQ(e.code().value(), refusal);
        EXPECT_EQ(std::string(e.what()), db + ": " + std::strerror(refusal));
    }
    EXPECT_TRUE(fs::is_directory(db));
    EXPECT_EQ(read_file(db + "-journal"), "gehört dazu");
}

}  // namespace
}  // namespace dayweave
