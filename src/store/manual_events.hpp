#pragma once
// The statements on manual entries that booking and deleting run: each opens
// its own connection on the database file and closes it before returning.
#include <cstdint>
#include <optional>
#include <string>

#include <string_view>

#include "common/local_time.hpp"
#include "store/database.hpp"
#include "store/rows.hpp"

namespace dayweave::manual_events {

// A row to add; the database assigns the id. The two ids come from the task
// service and are bound as they are: the TEXT columns store numbers as text,
// and a null is refused by the NOT NULL rule.
struct NewManualEvent {
    LocalTime start_time;
    LocalTime end_time;
    std::string description;
    SqlValue externalId;
    std::string comment;
    SqlValue time_entry_id;
    EntryState state = EntryState::confirmed;  // pending for a booking not yet sent
    std::string custom_fields{};               // JSON object text; "" stores NULL
    bool operator==(const NewManualEvent&) const = default;
};

// The stored text of a state ("pending", "deleting"; NULL for confirmed) and
// back; a text this program never writes reads as confirmed.
std::optional<std::string> state_text(EntryState state);
EntryState state_of(std::string_view stored);

// Whether any stored entry of any day shares time with [start, end); one that
// only touches the span at either end does not.
// An entry being moved or resized passes its own id as `except`.
bool overlaps(const std::string& db_path, LocalTime start, LocalTime end,
              std::optional<std::int64_t> except = std::nullopt);

// Adds the row and commits; gives its id. A refused insert is rolled back
// and its failure thrown with SQLite's text.
std::int64_t insert(const std::string& db_path, const NewManualEvent& event);

// The stored time-entry id of entry `id` as text ("" for a null), or nothing
// when there is no such entry.
std::optional<std::string> time_entry_id(const std::string& db_path, std::int64_t id);

// Every column of entry `id`, or nothing when there is no such entry.
std::optional<ManualEvent> find(const std::string& db_path, std::int64_t id);

// Gives entry `id` all of `values` (its id stays) and commits; false when
// there is no such entry.
bool update(const std::string& db_path, std::int64_t id, const NewManualEvent& values);

// Removes entry `id` (no row is no failure) and commits.
void remove(const std::string& db_path, std::int64_t id);

// Completes a pending entry with the service's time-entry id and commits.
// Gives false when there is no such pending entry (removed meanwhile).
bool confirm(const std::string& db_path, std::int64_t id, const SqlValue& time_entry_id);

// Sets entry `id`'s state and commits; false when there is no such entry.
bool set_state(const std::string& db_path, std::int64_t id, EntryState state);

// The state of entry `id`, or nothing when there is no such entry.
std::optional<EntryState> state(const std::string& db_path, std::int64_t id);

}  // namespace dayweave::manual_events
