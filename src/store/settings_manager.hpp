#pragma once
// The database schema and the key/value settings.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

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

void save_setting(const std::string& key, const std::string& value);
// Empty text when the key was never saved.
std::string load_setting(const std::string& key);

}  // namespace dayweave::settings_manager
