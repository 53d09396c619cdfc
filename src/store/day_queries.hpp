#pragma once
// The rows a drawing of one day reads: the two day queries, and the one
// connection a redraw reads them on.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/local_time.hpp"
#include "store/rows.hpp"

namespace dayweave {

// Declared only: who draws the rows never sees SQLite.
class Database;
class ReadSnapshot;

// A row a day query left out: its start or end time is NULL or not of the
// stored form (written by hand, by another tool, or damaged).
struct SkippedRow {
    std::string table;
    std::int64_t id = 0;
};

// Records starting in [day_start, day_end), oldest first. A row without a
// readable start and end time is left out and added to `skipped`, so one bad
// row never costs the rest of the day. Throws DatabaseError.
std::vector<ActivityEvent> query_activity(Database& db, LocalTime day_start, LocalTime day_end,
                                          std::vector<SkippedRow>& skipped);

// Manual entries starting in [day_start, day_end), by start; the time-entry
// id is not read and stays empty. Skips and throws as query_activity does.
std::vector<ManualEvent> query_manual(Database& db, LocalTime day_start, LocalTime day_end,
                                      std::vector<SkippedRow>& skipped);

// One diagnostic line naming the skipped rows: how many, and their ids by
// table (the first few of each).
std::string skipped_rows_text(const std::vector<SkippedRow>& skipped);

// One day's rows for one redraw, read column by column when the drawing asks.
// open() opens the connection and its read transaction, so both columns see
// one state of the file; close(), or the end of the object, releases both.
class DayReader {
public:
    DayReader(std::string db_path, std::chrono::year_month_day day);
    ~DayReader();
    DayReader(const DayReader&) = delete;
    DayReader& operator=(const DayReader&) = delete;

    std::chrono::year_month_day day() const { return day_; }
    LocalTime day_start() const { return start_; }

    // Throws DatabaseError when the file can't be opened or read. A missing
    // file is an empty day, and is not created.
    void open();
    // Both read on the open connection (throws std::logic_error before open()).
    std::vector<ActivityEvent> activity();
    std::vector<ManualEvent> manual();
    void close();
    // The rows both reads left out since open().
    const std::vector<SkippedRow>& skipped() const { return skipped_; }

private:
    // The open connection; nothing when open() found no file.
    Database* connection();

    std::string db_path_;
    std::chrono::year_month_day day_;
    LocalTime start_;
    LocalTime end_;
    bool opened_ = false;
    std::unique_ptr<Database> db_;
    std::unique_ptr<ReadSnapshot> snapshot_;  // after db_: ends before the connection closes
    std::vector<SkippedRow> skipped_;
};

}  // namespace dayweave
