#include "store/manual_events.hpp"

#include <stdexcept>

#include "store/settings_manager.hpp"

namespace dayweave::manual_events {

std::optional<std::string> state_text(EntryState state) {
    switch (state) {
        case EntryState::pending: return "pending";
        case EntryState::deleting: return "deleting";
        case EntryState::confirmed: break;
    }
    return std::nullopt;
}

EntryState state_of(std::string_view stored) {
    if (stored == "pending") return EntryState::pending;
    if (stored == "deleting") return EntryState::deleting;
    return EntryState::confirmed;
}

namespace {

SqlValue state_value(EntryState state) {
    std::optional<std::string> text = state_text(state);
    return text ? SqlValue(*text) : SqlValue(nullptr);
}

// One write on a connection of its own, committed; gives the rows it
// changed. A database that is gone has no rows to change, and is not made
// again for it.
std::int64_t write(const std::string& db_path, const std::string& sql, const std::vector<SqlValue>& params) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return 0;
    try {
        db->execute(sql, params);
        const std::int64_t changed = db->changes();
        db->commit();
        return changed;
    } catch (...) {
        db->rollback();
        throw;
    }
}

SqlValue fields_value(const std::string& custom_fields) {
    return custom_fields.empty() ? SqlValue(nullptr) : SqlValue(custom_fields);
}

}  // namespace

bool overlaps(const std::string& db_path, LocalTime start, LocalTime end, std::optional<std::int64_t> except) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return false;  // no database: no entries
    // Stored timestamps have one fixed width, so text order is time order.
    if (except)
        return !db->query("SELECT 1 FROM manual_events WHERE (start_time < ?) AND (end_time > ?) AND id != ?",
                          {format_timestamp(end), format_timestamp(start), *except})
                    .empty();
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
            "INSERT INTO manual_events "
            "(start_time, end_time, description,externalId,comment,time_entry_id,state,custom_fields) "
            "VALUES (?, ?, ?, ?, ?,?,?,?)",
            {format_timestamp(event.start_time), format_timestamp(event.end_time), event.description,
             event.externalId, event.comment, event.time_entry_id, state_value(event.state),
             fields_value(event.custom_fields)});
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

std::optional<ManualEvent> find(const std::string& db_path, std::int64_t id) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return std::nullopt;  // no database: no such entry
    std::vector<SqlRow> rows = db->query(
        "SELECT start_time, end_time, description, externalId, time_entry_id, comment, state, custom_fields "
        "FROM manual_events WHERE id = ?",
        {id});
    if (rows.empty()) return std::nullopt;
    const SqlRow& r = rows.front();
    std::optional<LocalTime> start = parse_timestamp(as_text(r.at(0)));
    std::optional<LocalTime> end = parse_timestamp(as_text(r.at(1)));
    if (!start || !end) throw std::runtime_error("Eintrag " + std::to_string(id) + " hat keine lesbare Start- oder Endzeit");
    ManualEvent event;
    event.id = id;
    event.start_time = *start;
    event.end_time = *end;
    event.description = as_text(r.at(2));
    event.external_id = as_text(r.at(3));
    event.time_entry_id = as_text(r.at(4));
    event.comment = as_text(r.at(5));
    event.state = state_of(as_text(r.at(6)));
    event.custom_fields = as_text(r.at(7));
    return event;
}

bool update(const std::string& db_path, std::int64_t id, const NewManualEvent& values) {
    return write(db_path,
                 "UPDATE manual_events SET start_time = ?, end_time = ?, description = ?, externalId = ?, "
                 "comment = ?, time_entry_id = ?, state = ?, custom_fields = ? WHERE id = ?",
                 {format_timestamp(values.start_time), format_timestamp(values.end_time), values.description,
                  values.externalId, values.comment, values.time_entry_id, state_value(values.state),
                  fields_value(values.custom_fields), id}) > 0;
}

void remove(const std::string& db_path, std::int64_t id) { write(db_path, "DELETE FROM manual_events WHERE id = ?", {id}); }

bool confirm(const std::string& db_path, std::int64_t id, const SqlValue& time_entry_id) {
    return write(db_path, "UPDATE manual_events SET time_entry_id = ?, state = NULL WHERE id = ? AND state = ?",
                 {time_entry_id, id, state_value(EntryState::pending)}) > 0;
}

bool set_state(const std::string& db_path, std::int64_t id, EntryState state) {
    return write(db_path, "UPDATE manual_events SET state = ? WHERE id = ?", {state_value(state), id}) > 0;
}

std::optional<EntryState> state(const std::string& db_path, std::int64_t id) {
    std::unique_ptr<Database> db = open_if_present(db_path);
    if (!db) return std::nullopt;  // no database: no such entry
    std::vector<SqlRow> rows = db->query("SELECT state FROM manual_events WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return state_of(as_text(rows.front().at(0)));
}

}  // namespace dayweave::manual_events
