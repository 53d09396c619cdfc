#pragma once
// The database schema and the key/value settings.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace dayweave {
class Database;
}

namespace dayweave::settings_manager {

// How the schema step waits for a database that another program keeps
// locked: each attempt first waits out the busy time-out, then `pause` runs.
// The defaults give up after about a minute.
struct LockRetry {
    int attempts = 12;
    std::function<void()> pause = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
};

// Creates the tables and the index; adds `exe_path` to databases that
// predate it. A lock is waited for as `retry` says, with a line per retry;
// one that outlasts it fails with a text that says so.
void setup_database();
void setup_database(const std::string& db_path, const LockRetry& retry = {});

// The tables and the index on an open connection, committed; what exists
// already stays as it is (a table from before `exe_path` gets the column).
// For whoever opens a file that may have been made anew since the start.
void create_tables(Database& db);

// Creates the file and its tables when they are missing.
void save_setting(const std::string& key, const std::string& value);
// Empty text when the key was never saved.
std::string load_setting(const std::string& key);

// The away threshold: after this many minutes without input a block counts
// as away; 0 is never. Stored as text under its key in the settings table.
inline constexpr const char* AWAY_THRESHOLD_KEY = "away_threshold_minutes";
inline constexpr int DEFAULT_AWAY_THRESHOLD_MINUTES = 10;
inline constexpr int MAX_AWAY_THRESHOLD_MINUTES = 1440;  // a day

// A stored value as minutes: the default for anything but a whole number,
// which is kept within 0 and the maximum.
int away_threshold_from_text(std::string_view stored);
// The stored threshold on an open connection; throws what the query throws.
int load_away_threshold(Database& db);
// The same on a read-only connection of its own (the default when there is
// no database); throws when the file can't be read. Saving goes through
// save_setting and keeps the value within the range.
int load_away_threshold();
void save_away_threshold(int minutes);

}  // namespace dayweave::settings_manager
