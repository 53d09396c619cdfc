#include "assign/entry_update.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "api/brace_format.hpp"
#include "assign/entry_deletion.hpp"
#include "store/manual_events.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using Kind = UpdateOutcome::Kind;

// The canvas y of 00:00 and of the next 00:00.
constexpr double DAY_TOP = Y_PADDING;
constexpr double DAY_BOTTOM = Y_PADDING + 24 * HOUR_HEIGHT;

UpdateOutcome failed(Kind kind, std::string title, std::string text) {
    return {kind, ErrorBox{std::move(title), std::move(text)}, {}};
}

// The service holds the change as `values`: the row takes them, or the
// outcome says plainly that they stand only on the service for now.
UpdateOutcome store_change(const std::string& db_path, std::int64_t row_id,
                           const manual_events::NewManualEvent& values, const std::string& on_service) {
    try {
        if (manual_events::update(db_path, row_id, values)) return {Kind::updated, std::nullopt, {}};
        // The row went meanwhile: nothing left to change locally.
        return failed(Kind::unconfirmed, "Lokaler Speicherfehler",
                      on_service + ", lokal nicht gespeichert: Eintrag nicht in der DB gefunden.");
    } catch (const std::exception& e) {
        return {Kind::unconfirmed,
                ErrorBox{"Lokaler Speicherfehler", on_service + ", lokal noch nicht gespeichert: " + e.what()},
                PendingConfirmation{row_id, values.time_entry_id, values}};
    }
}

// Deletes the old booking after the new one stands; the refusal's text, or
// nothing when it is gone (a 404 included).
std::optional<std::string> delete_old(const ApiController& client, const std::string& time_entry_id) {
    try {
        ApiResult result = client.delete_time_entry(time_entry_id);
        if (!is_error_result(result)) return std::nullopt;
        std::string error = error_text(*result);
        if (is_not_found_status(error)) return std::nullopt;
        return error;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

UpdateOutcome update_in_place(const ApiController& client, const ManualEvent& row, const BookingInput& input,
                              const Span& span, const std::string& db_path) {
    const manual_events::NewManualEvent values = entry_values(input, span, EntryState::confirmed, row.time_entry_id);
    ApiResult result =
        client.update_time_entry(row.time_entry_id, input.task.id, span.hours(), values.comment,
                                 log_time_arguments(input, span));
    if (is_error_result(result))
        return failed(Kind::api_error, "API Fehler", "Zeiteintrag konnte nicht geändert werden:\n\n" + error_text(*result));
    return store_change(db_path, row.id, values, "Beim Dienst geändert (Eintrag " + row.time_entry_id + ")");
}

// Without an update endpoint: the new version is booked, the row takes it,
// and only then is the old booking deleted, so the time never stands on the
// service not at all.
UpdateOutcome book_anew(const ApiController& client, const ManualEvent& row, const BookingInput& input,
                        const Span& span, const std::string& db_path) {
    manual_events::NewManualEvent values = entry_values(input, span, EntryState::confirmed, std::string());
    ApiResult result = client.log_time(input.task.id, span.hours(), values.comment, log_time_arguments(input, span));
    if (is_error_result(result))
        return failed(Kind::api_error, "API Fehler", "Zeit konnte nicht erfasst werden:\n\n" + error_text(*result));
    if (!result || !result->is_object() || !result->contains("id") || result->at("id").is_null())
        return failed(Kind::no_id, "Unerwarteter Fehler",
                      "Der Dienst hat die neue Buchung ohne Eintrags-ID beantwortet; der Eintrag bleibt unverändert.");
    const std::string new_id = plain_text(result->at("id"));
    try {
        values.time_entry_id = column_value(result->at("id"));
    } catch (const std::exception& e) {
        return failed(Kind::no_id, "Unerwarteter Fehler",
                      "Beim Dienst neu gebucht, die Eintrags-ID kann aber nicht gespeichert werden: " +
                          std::string(e.what()));
    }
    UpdateOutcome outcome = store_change(db_path, row.id, values, "Beim Dienst neu gebucht (Eintrag " + new_id + ")");
    if (row.time_entry_id.empty()) return outcome;  // never booked: nothing old to delete
    if (std::optional<std::string> refusal = delete_old(client, row.time_entry_id)) {
        const std::string kept = "Der alte Eintrag " + row.time_entry_id +
                                 " besteht beim Dienst weiter; die Änderung steht als Eintrag " + new_id + ".\n\n" +
                                 *refusal;
        if (outcome.kind == Kind::updated) return failed(Kind::old_entry_kept, "API Fehler", kept);
        outcome.box->text += "\n\n" + kept;
    }
    return outcome;
}

}  // namespace

EntryGrip grip_at(double y, double top, double bottom) {
    if (std::abs(y - top) <= EDGE_GRIP_PIXELS) return EntryGrip::top;
    if (std::abs(y - bottom) <= EDGE_GRIP_PIXELS) return EntryGrip::bottom;
    return EntryGrip::middle;
}

SelectedBand moved_band(EntryGrip grip, SelectedBand entry, double press_y, double pointer_y) {
    const double shift = std::round((pointer_y - press_y) / BLOCK_HEIGHT) * BLOCK_HEIGHT;
    switch (grip) {
        case EntryGrip::top:
            return {std::clamp(entry.top + shift, DAY_TOP, entry.bottom - BLOCK_HEIGHT), entry.bottom};
        case EntryGrip::bottom:
            return {entry.top, std::clamp(entry.bottom + shift, entry.top + BLOCK_HEIGHT, DAY_BOTTOM)};
        case EntryGrip::middle: break;
    }
    const double height = entry.bottom - entry.top;
    const double top = std::clamp(entry.top + shift, DAY_TOP, std::max(DAY_TOP, DAY_BOTTOM - height));
    return {top, top + height};
}

BookingInput stored_input(const ManualEvent& row) {
    BookingInput input;
    input.task.id = row.external_id;
    const std::string prefix = "[#" + row.external_id + "] ";
    input.task.display = row.description.starts_with(prefix) ? row.description.substr(prefix.size()) : row.description;
    input.comment = row.comment;
    if (!row.custom_fields.empty()) {
        try {
            const Json fields = Json::parse(row.custom_fields);
            if (fields.is_object())
                for (const auto& [field_id, value] : fields.items()) input.custom_fields.emplace_back(field_id, value);
        } catch (const std::exception&) {
            // Written by hand or damaged: the edit starts without choices.
        }
    }
    return input;
}

UpdateOutcome update_entry(const ClientFactory& make_client, std::int64_t row_id, const BookingInput& input,
                           const Span& span, const std::string& db_path) {
    if (counts_as_empty(input.task.id)) return {};
    try {
        std::optional<ManualEvent> row = manual_events::find(db_path, row_id);
        if (!row) return failed(Kind::not_found, "Fehler", "Eintrag nicht in der DB gefunden.");
        if (row->state != EntryState::confirmed)
            return failed(Kind::unexpected, "Fehler",
                          "Der Eintrag ist beim Dienst noch nicht bestätigt und kann nicht geändert werden.");
        std::unique_ptr<ApiController> client = make_client();
        // An entry that was never booked has no time entry to change.
        if (!row->time_entry_id.empty() && client->has_endpoint("update_time_entry"))
            return update_in_place(*client, *row, input, span, db_path);
        return book_anew(*client, *row, input, span, db_path);
    } catch (const std::exception& e) {
        // Faults of the entry, the input and the configuration, all before
        // the service changed anything.
        return failed(Kind::unexpected, "Unerwarteter Fehler", std::string("API-Kommunikation fehlgeschlagen: ") + e.what());
    }
}

}  // namespace dayweave
