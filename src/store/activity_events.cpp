#include "store/activity_events.hpp"

#include <algorithm>
#include <utility>

#include "store/database.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {

ActivityWriter::ActivityWriter(std::string db_path) : db_path_(std::move(db_path)) {}

ActivityWriter::~ActivityWriter() = default;

int ActivityWriter::load_away_threshold() {
    std::lock_guard lock(mutex_);
    try {
        if (!db_) open();
        return settings_manager::load_away_threshold(*db_);
    } catch (...) {
        drop();
        throw;
    }
}

void ActivityWriter::insert(const std::vector<ActivityEvent>& records,
                            std::optional<std::chrono::milliseconds> busy_timeout) {
    std::lock_guard lock(mutex_);
    try {
        if (busy_timeout) {
            drop();
            open(busy_timeout);
        } else if (!db_) {
            open();
        }
        for (const ActivityEvent& r : records) {
            SqlValue path = r.exe_path ? SqlValue{*r.exe_path} : SqlValue{nullptr};
            db_->execute(
                "INSERT OR IGNORE INTO activity_events (app_name, window_title, start_time, end_time, exe_path) "
                "VALUES (?, ?, ?, ?, ?)",
                {r.app_name, r.window_title, format_timestamp(r.start_time), format_timestamp(r.end_time), path});
        }
        db_->commit();
    } catch (...) {
        drop();
        throw;
    }
}

void ActivityWriter::while_closed(const std::function<void()>& action) {
    std::lock_guard lock(mutex_);
    drop();
    // Whatever the action did to the file, the next connection must not
    // take the tables for granted, even when it is the writer's first.
    reopening_ = true;
    action();
}

void ActivityWriter::open(std::optional<std::chrono::milliseconds> busy_timeout) {
    const bool again = std::exchange(reopening_, true);
    db_ = std::make_unique<Database>(db_path_);
    if (busy_timeout)
        db_->execute("PRAGMA busy_timeout = " + std::to_string(std::max<long long>(busy_timeout->count(), 1)));
    // The first connection finds the tables start-up has just made.
    if (again) settings_manager::create_tables(*db_);
}

void ActivityWriter::drop() { db_.reset(); }

}  // namespace dayweave
