#pragma once
// The sampler's side of the store: one long-lived connection that writes the
// activity records and reads the away threshold, and that a deletion of the
// database can close from another thread.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/rows.hpp"

namespace dayweave {

class Database;

class ActivityWriter {
public:
    explicit ActivityWriter(std::string db_path);
    ~ActivityWriter();
    ActivityWriter(const ActivityWriter&) = delete;
    ActivityWriter& operator=(const ActivityWriter&) = delete;

    // The stored away threshold, on the writer's connection. A failure is
    // thrown and drops the connection, so the next use opens the file anew.
    int load_away_threshold();

    // Inserts the records (a block already there keeps its record) and
    // commits. A failure is thrown, nothing of it stays, and the connection
    // is dropped. With `busy_timeout` the connection is opened afresh and
    // waits only that long for a lock instead of the usual five seconds.
    void insert(const std::vector<ActivityEvent>& records,
                std::optional<std::chrono::milliseconds> busy_timeout = std::nullopt);

    // Any thread: closes the connection, runs `action` while no use of the
    // writer can open it again, and leaves it closed; the next use opens the
    // file anew and makes its tables when it is new. Waits for a use that is
    // running. What `action` throws reaches the caller.
    void while_closed(const std::function<void()>& action);

private:
    // A fresh connection; one after the first also makes the tables, since
    // its file may be new: deleted since and made again just now, or put
    // there empty by someone else.
    void open(std::optional<std::chrono::milliseconds> busy_timeout = std::nullopt);
    // Closing rolls back and gives the lock back. A connection to a file
    // that was deleted or replaced since stays read-only for good, while the
    // path may already hold a usable file.
    void drop();

    const std::string db_path_;
    std::mutex mutex_;  // held by whoever uses the connection
    std::unique_ptr<Database> db_;
    bool reopening_ = false;  // a connection was opened before
};

}  // namespace dayweave
