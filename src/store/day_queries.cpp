#include "store/day_queries.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "store/database.hpp"
#include "store/manual_events.hpp"

namespace dayweave {
namespace {

// A stored time, or nothing when it is NULL or not of the stored form.
std::optional<LocalTime> read_time(const SqlRowView& r, int column) {
    if (r.is_null(column)) return std::nullopt;
    return parse_timestamp(r.text(column));
}

std::int64_t read_id(const SqlRowView& r, int column) {
    SqlValue id = r.value(column);
    return std::holds_alternative<std::int64_t>(id) ? std::get<std::int64_t>(id) : 0;
}

constexpr std::size_t IDS_NAMED_PER_TABLE = 5;

}  // namespace

std::vector<ActivityEvent> query_activity(Database& db, LocalTime day_start, LocalTime day_end,
                                          std::vector<SkippedRow>& skipped) {
    std::vector<ActivityEvent> events;
    db.for_each_row(
        "SELECT app_name, window_title, start_time, end_time, exe_path, id FROM activity_events "
        "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
        {format_timestamp(day_start), format_timestamp(day_end)}, [&](const SqlRowView& r) {
            std::optional<LocalTime> start = read_time(r, 2);
            std::optional<LocalTime> end = read_time(r, 3);
            if (!start || !end) {
                skipped.push_back({"activity_events", read_id(r, 5)});
                return;
            }
            ActivityEvent& e = events.emplace_back();
            e.app_name = r.text(0);
            e.window_title = r.text(1);
            e.start_time = *start;
            e.end_time = *end;
            if (!r.is_null(4)) e.exe_path = std::string(r.text(4));
        });
    return events;
}

std::vector<ManualEvent> query_manual(Database& db, LocalTime day_start, LocalTime day_end,
                                      std::vector<SkippedRow>& skipped) {
    std::vector<ManualEvent> rows;
    db.for_each_row(
        "SELECT id, start_time, end_time, description, comment, externalId, state FROM manual_events "
        "WHERE start_time >= ? AND start_time < ? ORDER BY start_time",
        {format_timestamp(day_start), format_timestamp(day_end)}, [&](const SqlRowView& r) {
            std::optional<LocalTime> start = read_time(r, 1);
            std::optional<LocalTime> end = read_time(r, 2);
            if (!start || !end) {
                skipped.push_back({"manual_events", read_id(r, 0)});
                return;
            }
            ManualEvent& row = rows.emplace_back();
            row.id = read_id(r, 0);
            row.start_time = *start;
            row.end_time = *end;
            row.description = r.text(3);
            row.comment = r.text(4);
            row.external_id = r.text(5);
            row.state = manual_events::state_of(r.text(6));
        });
    return rows;
}

std::string skipped_rows_text(const std::vector<SkippedRow>& skipped) {
    std::string text = std::to_string(skipped.size()) +
                       (skipped.size() == 1 ? " Zeile" : " Zeilen") + " ohne lesbare Start- oder Endzeit übersprungen:";
    std::vector<std::string> tables;
    for (const SkippedRow& row : skipped)
        if (std::find(tables.begin(), tables.end(), row.table) == tables.end()) tables.push_back(row.table);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        text += (t ? "; " : " ") + tables[t] + " id";
        std::size_t named = 0, count = 0;
        for (const SkippedRow& row : skipped) {
            if (row.table != tables[t]) continue;
            if (++count > IDS_NAMED_PER_TABLE) continue;
            text += (named++ ? ", " : " ") + std::to_string(row.id);
        }
        if (count > IDS_NAMED_PER_TABLE) text += " und " + std::to_string(count - IDS_NAMED_PER_TABLE) + " weitere";
    }
    return text;
}

DayReader::DayReader(std::string db_path, std::chrono::year_month_day day)
    : db_path_(std::move(db_path)),
      day_(day),
      start_(std::chrono::local_days{day}.time_since_epoch()),
      end_(start_ + std::chrono::days{1}) {}

DayReader::~DayReader() { close(); }

void DayReader::open() {
    close();
    skipped_.clear();
    db_ = open_if_present(db_path_);
    opened_ = true;
    if (db_) snapshot_ = std::make_unique<ReadSnapshot>(*db_);
}

Database* DayReader::connection() {
    if (!opened_) throw std::logic_error("DayReader: keine offene Verbindung");
    return db_.get();
}

std::vector<ActivityEvent> DayReader::activity() {
    Database* db = connection();
    return db ? query_activity(*db, start_, end_, skipped_) : std::vector<ActivityEvent>{};
}

std::vector<ManualEvent> DayReader::manual() {
    Database* db = connection();
    return db ? query_manual(*db, start_, end_, skipped_) : std::vector<ManualEvent>{};
}

void DayReader::close() {
    snapshot_.reset();
    db_.reset();
    opened_ = false;
}

}  // namespace dayweave
