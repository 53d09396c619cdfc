#include "store/day_queries.hpp"

#include <stdexcept>

#include "store/database.hpp"

namespace dayweave {

std::vector<ActivityEvent> query_activity(Database& db, LocalTime day_start, LocalTime day_end) {
    std::vector<ActivityEvent> events;
    db.for_each_row(
        "SELECT app_name, window_title, start_time, end_time, exe_path FROM activity_events "
        "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
        {format_timestamp(day_start), format_timestamp(day_end)}, [&](const SqlRowView& r) {
            ActivityEvent& e = events.emplace_back();
            e.app_name = r.text(0);
            e.window_title = r.text(1);
            e.start_time = as_timestamp(r.text(2));
            e.end_time = as_timestamp(r.text(3));
            if (!r.is_null(4)) e.exe_path = std::string(r.text(4));
        });
    return events;
}

std::vector<ManualEvent> query_manual(Database& db, LocalTime day_start, LocalTime day_end) {
    std::vector<ManualEvent> rows;
    db.for_each_row(
        "SELECT id, start_time, end_time, description, comment, externalId FROM manual_events "
        "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
        {format_timestamp(day_start), format_timestamp(day_end)}, [&](const SqlRowView& r) {
            SqlValue id = r.value(0);
            ManualEvent& row = rows.emplace_back();
            row.id = std::holds_alternative<std::int64_t>(id) ? std::get<std::int64_t>(id) : 0;
            row.start_time = as_timestamp(r.text(1));
            row.end_time = as_timestamp(r.text(2));
            row.description = r.text(3);
            row.comment = r.text(4);
            row.external_id = r.text(5);
        });
    return rows;
}

DayReader::DayReader(std::string db_path, std::chrono::year_month_day day)
    : db_path_(std::move(db_path)),
      day_(day),
      start_(std::chrono::local_days{day}.time_since_epoch()),
      end_(start_ + std::chrono::days{1}) {}

DayReader::~DayReader() { close(); }

void DayReader::open() {
    close();
    db_ = std::make_unique<Database>(db_path_);
    snapshot_ = std::make_unique<ReadSnapshot>(*db_);
}

Database& DayReader::connection() {
    if (!db_) throw std::logic_error("DayReader: keine offene Verbindung");
    return *db_;
}

std::vector<ActivityEvent> DayReader::activity() { return query_activity(connection(), start_, end_); }

std::vector<ManualEvent> DayReader::manual() { return query_manual(connection(), start_, end_); }

void DayReader::close() {
    snapshot_.reset();
    db_.reset();
}

}  // namespace dayweave
