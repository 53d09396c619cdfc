#pragma once
// The rows of the database as the program passes them around.
#include <cstdint>
#include <optional>
#include <string>

#include "common/local_time.hpp"

namespace dayweave {

// Every record covers one block of the wall clock.
inline constexpr int BLOCK_DURATION_MINUTES = 5;

// The application a block is recorded under while the user gave no input for
// longer than the away threshold: counted apart from working time.
inline constexpr const char* AWAY_APP_NAME = "Abwesend";

// One row of activity_events.
struct ActivityEvent {
    std::string app_name;
    std::string window_title;
    LocalTime start_time;
    LocalTime end_time;
    std::optional<std::string> exe_path;  // none when the sampler had none
};

// Where an entry stands between the local table and the task service. A
// booking is written locally before it is sent and a deletion is marked before
// it is sent, so a crash in between leaves a row that says so.
enum class EntryState {
    confirmed,  // booked on the service, its time-entry id stored
    pending,    // sent for booking, the service's answer not stored yet
    deleting,   // sent for deletion, not yet removed here
};

// One row of manual_events, columns in table order (the state last).
struct ManualEvent {
    std::int64_t id = 0;
    LocalTime start_time;
    LocalTime end_time;
    std::string description;
    std::string external_id;
    std::string time_entry_id;
    std::string comment;
    EntryState state = EntryState::confirmed;
    // The custom field choices it was booked with, a JSON object of field id
    // to value as text; "" for rows from before they were kept.
    std::string custom_fields{};
};

}  // namespace dayweave
