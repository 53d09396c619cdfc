#include "store/manual_events.hpp"

#include "store/settings_manager.hpp"

namespace dayweave::manual_events {

bool overlaps(const std::string& db_path, LocalTime start, LocalTime end) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return false;  // no database: no entries
    // Stored timestamps have one fixed width, so text order is time order.
    return !db->query("SELECT 1 FROM manual_events WHERE (start_time < ?) AND (end_time > ?)",
                      {format_timestamp(end), format_timestamp(start)})
                .empty();
}

std::int64_t insert(const std::string& db_path, const NewManualEvent& event) {
    // The time is booked on the service by now: a database deleted meanwhile
    // is made again, tables and all, rather than lose the entry's link to it.
    Database db(db_path);
    settings_manager::create_tables(db);
    try {
        db.execute(
            "INSERT INTO manual_events (start_time, end_time, description,externalId,comment,time_entry_id) "
            "VALUES (?, ?, ?, ?, ?,?)",
            {format_timestamp(event.start_time), format_timestamp(event.end_time), event.description,
             event.externalId, event.comment, event.time_entry_id});
        std::int64_t id = db.last_insert_id();
        db.commit();
        return id;
    } catch (...) {
        // A failing rollback must not hide the failure that led to it.
        db.rollback();
        throw;
    }
}

std::optional<std::string> time_entry_id(const std::string& db_path, std::int64_t id) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return std::nullopt;  // no database: no such entry
    std::vector<SqlRow> rows = db->query("SELECT time_entry_id FROM manual_events WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return as_text(rows.front().at(0));
}

void remove(const std::string& db_path, std::int64_t id) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return;  // no database: the row is gone with it
    db->execute("DELETE FROM manual_events WHERE id = ?", {id});
    db->commit();
}

}  // namespace dayweave::manual_events
