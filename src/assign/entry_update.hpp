#pragma once
// Changing a booked entry: its task, comment and field choices from the
// search dialog, or its span by dragging it. The service takes the change
// first; the local row follows only once it has.
#include <cstdint>
#include <optional>
#include <string>

#include "assign/entry_creation.hpp"
#include "store/rows.hpp"

namespace dayweave {

inline constexpr const char* EDIT_DIALOG_TITLE = "Eintrag bearbeiten";

// Within this many canvas pixels of an entry's top or bottom edge a press
// grips that edge; anywhere else on the entry it grips the whole entry.
inline constexpr double EDGE_GRIP_PIXELS = 4;

enum class EntryGrip { top, bottom, middle };

// Which part of an entry drawn from `top` to `bottom` (canvas y) a press at
// `y` grips; the top edge wins where both are that near.
EntryGrip grip_at(double y, double top, double bottom);

// Where an entry drawn over `entry` lies after the pointer went from
// `press_y` to `pointer_y` (canvas y) holding `grip`: whole blocks only, never
// shorter than one block, never beyond the day.
SelectedBand moved_band(EntryGrip grip, SelectedBand entry, double press_y, double pointer_y);

// What a stored entry was booked with, as booking takes it: the task id and
// display (read back from "[#{id}] {display}"), the comment and the field
// choices (none for rows from before they were kept).
BookingInput stored_input(const ManualEvent& row);

struct UpdateOutcome {
    enum class Kind {
        not_attempted,   // no task id: nothing sent, nothing to show or redraw
        not_found,       // no such local entry
        updated,         // changed on the service and locally
        api_error,       // the service refused the change: nothing changed
        unexpected,      // nothing sent or changed: the entry, the input or the client failed
        unconfirmed,     // changed on the service; the local row could not take it yet
        old_entry_kept,  // booked anew and stored, but the old booking still stands on the service
        no_id,           // booked anew without a time-entry id in the answer: the row is unchanged
    };
    Kind kind = Kind::not_attempted;
    std::optional<ErrorBox> box;  // set for every kind but not_attempted and updated
    // For unconfirmed: what to store once the database lets us.
    std::optional<PendingConfirmation> retry;
    bool redraw() const { return kind != Kind::not_attempted; }
    // Nothing changed on the service: the user may correct the choice and try again.
    bool may_retry() const { return kind == Kind::api_error || kind == Kind::unexpected; }
};

// Changes entry `row_id` to `input` over `span` through a new client from
// `make_client`: with an "update_time_entry" endpoint in place, else by
// booking the new version and then deleting the old one (the row keeps its id
// and takes the new time-entry id). An entry whose booking is not settled is
// not changed. Blocks while the service answers; every failure comes back as
// an outcome, none as an exception.
UpdateOutcome update_entry(const ClientFactory& make_client, std::int64_t row_id, const BookingInput& input,
                           const Span& span, const std::string& db_path);

}  // namespace dayweave
