#pragma once
// Deleting a manual entry: its time entry on the task service first, the local
// row only once the service no longer holds the booking.
#include <cstdint>
#include <optional>
#include <string>

#include "assign/task_client.hpp"

namespace dayweave {

// The question the caller asks before deleting.
inline constexpr const char* DELETE_QUESTION_TITLE = "Löschen";
inline constexpr const char* DELETE_QUESTION_TEXT = "Diesen Zeiteintrag wirklich endgültig löschen?";

struct DeletionOutcome {
    enum class Kind {
        deleted,         // gone on the service (or never there) and locally
        not_found,       // no local entry with that id
        api_error,       // the service refused or could not be reached: entry kept
        client_failure,  // building the client or the call failed: entry kept
    };
    Kind kind = Kind::deleted;
    std::optional<ErrorBox> box;  // set for every kind but deleted
    // Only a removed entry changes the day.
    bool redraw() const { return kind == Kind::deleted; }
};

// Whether an error result's text is the client's report of status 404, which
// means the service no longer has the entry.
bool is_not_found_status(const std::string& error_text);

// Deletes entry `id`: its time entry through a new client from `make_client`
// (skipped when the stored time-entry id is empty), then the row in `db_path`.
// Blocks until the service answers or times out. Failures of the service and
// of the client become outcomes; those of the database are thrown.
DeletionOutcome delete_entry(std::int64_t id, const std::string& db_path, const ClientFactory& make_client);

}  // namespace dayweave
