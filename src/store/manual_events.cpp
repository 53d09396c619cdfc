#include "store/manual_events.hpp"

namespace dayweave::manual_events {

bool overlaps(const std::string& db_path, LocalTime start, LocalTime end) {
    Database db(db_path);
    // Stored timestamps have one fixed width, so text order is time order.
    return !db.query("SELECT 1 FROM manual_events WHERE (start_time < ?) AND (end_time > ?)",
                     {format_timestamp(end), format_timestamp(start)})
                .empty();
}

std::int64_t insert(const std::string& db_path, const NewManualEvent& event) {
    Database db(db_path);
    try {
        db.execute(
            "INSERT INTO manual_events (start_time, end_time, description,externalId,comment,time_entry_id) "
            "VALUES (?, ?, ?, ?, ?,?)",
            {format_timestamp(event.start_time), format_timestamp(event.end_time), event.description,
             event.externalId, event.comment, event.time_entry_id});
        std::int64_t id = sqlite3_last_insert_rowid(db.handle());
        db.commit();
        return id;
    } catch (...) {
        // Not through execute(): a failing rollback must not hide the failure
        // that led to it.
        if (db.in_transaction()) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<std::string> time_entry_id(const std::string& db_path, std::int64_t id) {
    Database db(db_path);
    std::vector<SqlRow> rows = db.query("SELECT time_entry_id FROM manual_events WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return as_text(rows.front().at(0));
}

void remove(const std::string& db_path, std::int64_t id) {
    Database db(db_path);
    db.execute("DELETE FROM manual_events WHERE id = ?", {id});
    db.commit();
}

}  // namespace dayweave::manual_events
