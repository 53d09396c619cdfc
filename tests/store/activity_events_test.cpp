#include "store/activity_events.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <atomic>

#include "store/database.hpp"
#include "store/database_file.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using database_file::Removal;
using database_file::SharingRetry;

ActivityEvent block_at(int hour, int minute) {
    const LocalTime start = make_local_time(2024, 3, 7, hour, minute, 0);
    return ActivityEvent{"editor", "Notiz", start, start + std::chrono::minutes{5}, std::string("/usr/bin/editor")};
}

class ActivityWriterTest : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-activity");
    std::string db = dir + "/dayweave_5min.db";
    void SetUp() override { settings_manager::setup_database(db); }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> starts() {
        Database d(db, Database::Open::existing);
        std::vector<std::string> out;
        for (auto& r : d.query("SELECT start_time FROM activity_events ORDER BY start_time")) out.push_back(as_text(r[0]));
        return out;
    }

    // Removes as Windows does: a file this process holds open is refused as shared.
    SharingRetry windows_like(int* tries = nullptr) {
        SharingRetry retry{3, std::chrono::milliseconds{10}, {}};
        retry.remove_file = [tries](const std::string& path) {
            if (tries) ++*tries;
            if (testing::held_open(path)) throw std::system_error(EBUSY, std::generic_category(), path);
            return os::remove_file(path);
        };
        return retry;
    }
};

TEST_F(ActivityWriterTest, HeldConnectionIsClosedForTheDeletionAndTheNextWriteMakesTheDatabaseAnew) {
    ActivityWriter writer(db);
    writer.insert({block_at(10, 0)});
    ASSERT_TRUE(testing::held_open(db));  // the writer keeps its connection between writes

    // Without the writer the open connection keeps the file where the system refuses that.
    int tries = 0;
    EXPECT_THROW(database_file::delete_database(db, nullptr, windows_like(&tries)), std::system_error);
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(starts(), std::vector<std::string>{"2024-03-07 10:00:00"});

    EXPECT_EQ(database_file::delete_database(db, &writer, windows_like()), Removal::deleted);
    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(testing::held_open(db));

    writer.insert({block_at(10, 5)});
    EXPECT_EQ(starts(), std::vector<std::string>{"2024-03-07 10:05:00"});
    Database d(db, Database::Open::existing);
    EXPECT_EQ(d.query("SELECT name FROM sqlite_master WHERE name IN ('manual_events', 'settings', "
                      "'idx_manual_start_time')").size(),
              3u);
    EXPECT_EQ(writer.load_away_threshold(), settings_manager::DEFAULT_AWAY_THRESHOLD_MINUTES);
}

TEST_F(ActivityWriterTest, RemovalRefusedAsSharedIsTriedAgainOthersAreNot) {
    struct Case {
        const char* name;
        int refusals;  // times the file is refused before it goes
        int error;
        int tries;     // removals asked for
        bool thrown;
    };
    const Case cases[] = {
        {"shared twice, then free", 2, EBUSY, 3, false},
        {"shared for good", 100, EBUSY, 4, true},
        {"access denied is final", 100, EACCES, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings_manager::setup_database(db);
        int tries = 0;
        SharingRetry retry{4, std::chrono::milliseconds{20}, {}};
        retry.remove_file = [&](const std::string& path) {
            if (++tries <= c.refusals) throw std::system_error(c.error, std::generic_category(), path);
            return os::remove_file(path);
        };
        const auto begin = std::chrono::steady_clock::now();
        if (c.thrown) {
            EXPECT_THROW(database_file::delete_database(db, nullptr, retry), std::system_error);
            EXPECT_TRUE(fs::exists(db));
        } else {
            EXPECT_EQ(database_file::delete_database(db, nullptr, retry), Removal::deleted);
            EXPECT_FALSE(fs::exists(db));
        }
        EXPECT_EQ(tries, c.tries);
        EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds{20} * (c.tries - 1));
    }
}

// A deletion waits for a write that is under way, and writes after it open
// the file anew: none of them is lost or fails.
TEST_F(ActivityWriterTest, DeletionFromAnotherThreadNeverBreaksAWrite) {
    ActivityWriter writer(db);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread sampler([&] {
        for (int i = 0; !stop; i = (i + 1) % 12) {
            try {
                writer.insert({block_at(10, 5 * i)});
            } catch (const std::exception&) {
                ++failures;
            }
        }
    });
    int refused_deletions = 0;
    for (int i = 0; i < 20; ++i) {
        try {
            database_file::delete_database(db, &writer, windows_like());
        } catch (const std::system_error&) {
            ++refused_deletions;  // the connection was open again in the middle
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    }
    stop = true;
    sampler.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(refused_deletions, 0);
}

}  // namespace
}  // namespace dayweave
