#include "assign/entry_deletion.hpp"

#include <exception>

#include "common/diag.hpp"
#include "store/manual_events.hpp"

namespace dayweave {
namespace {

using Kind = DeletionOutcome::Kind;

// Deletes the time entry on the service; nothing when it is gone there.
std::optional<DeletionOutcome> delete_on_service(const std::string& time_entry_id,
                                                 const ClientFactory& make_client) {
    try {
        std::unique_ptr<ApiController> client = make_client();
        ApiResult result = client->delete_time_entry(time_entry_id);
        if (!is_error_result(result)) return std::nullopt;
        std::string error = error_text(*result);
        if (is_not_found_status(error)) return std::nullopt;
        return DeletionOutcome{Kind::api_error,
                               ErrorBox{"API Fehler", "Externer Eintrag konnte nicht gelöscht werden:\n\n" + error}};
    } catch (const std::exception& e) {
        return DeletionOutcome{Kind::client_failure,
                               ErrorBox{"API Kommunikationsfehler", std::string("Fehler beim Löschen: ") + e.what()}};
    }
}

// The service kept the entry: it is as booked as before the attempt.
void restore_state(const std::string& db_path, std::int64_t id, EntryState state) noexcept {
    try {
        manual_events::set_state(db_path, id, state);
    } catch (const std::exception& e) {
        diag(std::string("Eintrag bleibt als Löschung markiert: ") + e.what());
    }
}

}  // namespace

bool is_not_found_status(const std::string& error_text) {
    // The client describes a failed status as "404 Client Error: Not Found for
    // url: …". Looking for the digits anywhere in the text would also match a
    // port, an id in the URL or a service's own message, and drop the local
    // entry while its booking still stands.
    return error_text.starts_with("404 Client Error: ");
}

DeletionOutcome delete_entry(std::int64_t id, const std::string& db_path, const ClientFactory& make_client) {
    std::optional<std::string> time_entry_id = manual_events::time_entry_id(db_path, id);
    if (!time_entry_id) return {Kind::not_found, ErrorBox{"Fehler", "Eintrag nicht in der DB gefunden."}};
    // An entry without a time-entry id was never booked; "0" is an id like any other.
    if (!time_entry_id->empty()) {
        // Marked before the call: a crash before the removal below leaves the
        // row drawn as an unfinished deletion that can be tried again.
        const std::optional<EntryState> before = manual_events::state(db_path, id);
        manual_events::set_state(db_path, id, EntryState::deleting);
        if (std::optional<DeletionOutcome> refused = delete_on_service(*time_entry_id, make_client)) {
            restore_state(db_path, id, before.value_or(EntryState::confirmed));
            return *refused;
        }
    }
    manual_events::remove(db_path, id);
    return {Kind::deleted, std::nullopt};
}

}  // namespace dayweave
