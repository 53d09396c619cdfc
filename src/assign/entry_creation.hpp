#pragma once
// From a drag across the manual column to a booked entry: the selected span,
// the overlap test, and the booking on the task service with its local row.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/json.hpp"
#include "api/task.hpp"
#include "assign/task_client.hpp"
#include "store/database.hpp"
#include "store/manual_events.hpp"
#include "common/local_time.hpp"

namespace dayweave {

inline constexpr const char* OVERLAP_TITLE = "Error";
inline constexpr const char* OVERLAP_TEXT = "The new block overlaps with an existing entry.";
inline constexpr const char* ASSIGN_DIALOG_TITLE = "Aufgabe zuweisen";

// Less movement than this between press and release, in canvas pixels, is a
// click, however far the pointer went in between.
inline constexpr double MIN_DRAG_PIXELS = 5;

// Whole five-minute blocks of one day; the day's last block ends at 00:00 of
// the next.
struct Span {
    LocalTime start;
    LocalTime end;
    // The length in hours, unrounded: 0.25 for 15 minutes, 1/12 for 5.
    double hours() const;
    bool operator==(const Span&) const = default;
};

// The canvas y range a drag covers: from the top of the upper of the press's
// block (`start_y`, already snapped) and the block of `raw_end_y` to the
// bottom of the lower one, in either direction.
struct SelectedBand {
    double top = 0, bottom = 0;
};
SelectedBand selected_band(double start_y, double raw_end_y);

// The span a released drag selects on `date`: from the block of the press
// (`start_y`, already snapped) to the block of `raw_end_y`, both included, in
// either direction. Nothing when the release lies less than MIN_DRAG_PIXELS
// from the unsnapped press `raw_start_y`. All values are canvas y positions.
std::optional<Span> selected_span(double raw_start_y, double start_y, double raw_end_y,
                                  std::chrono::year_month_day date);

// Whether the span shares time with a stored entry of any day (touching at
// either end is allowed). Database failures are thrown.
bool span_overlaps(const std::string& db_path, const Span& span);

// What the search dialog gives for a booking: the task, the comment, and one
// chosen value per custom field, in the configuration's order.
struct BookingInput {
    Task task;
    std::string comment;
    std::vector<std::pair<std::string, Json>> custom_fields;
};

// The row a booking of `input` over `span` stores: "[#{id}] {display}", the
// task id, the comment trimmed, the custom field choices as a JSON object.
// Throws for a task without a display or an id that can't be stored.
manual_events::NewManualEvent entry_values(const BookingInput& input, const Span& span, EntryState state,
                                           SqlValue time_entry_id);

// What log_time is given beside its own three: when the span lies, then one
// "custom_field_{id}" per chosen field.
Json log_time_arguments(const BookingInput& input, const Span& span);

// A service id as the TEXT columns take it; throws for objects and lists.
SqlValue column_value(const Json& id);

// A change the service took whose local row could not be written: kept and
// tried again, as the sampler keeps its records, until the row takes it.
// Without `values` it completes a pending booking with the service's
// time-entry id; with them (an edit) the row takes them all.
struct PendingConfirmation {
    std::int64_t row_id = 0;
    SqlValue time_entry_id;
    std::optional<manual_events::NewManualEvent> values{};
    bool operator==(const PendingConfirmation&) const = default;
};

struct BookingOutcome {
    enum class Kind {
        not_attempted,  // no task id: nothing booked, nothing to show or redraw
        booked,         // on the service and stored locally as row `row_id`
        nothing,        // answered without content, or without "id" and "error": nothing stored
        api_error,      // the service refused it: nothing stored
        unexpected,     // nothing booked: the input, the client, the local row or the call failed
        unconfirmed,    // on the service, but its local row `row_id` could not take the answer
    };
    Kind kind = Kind::not_attempted;
    std::int64_t row_id = 0;
    std::optional<ErrorBox> box;  // set for api_error, unexpected and unconfirmed
    // For unconfirmed: what to store once the database lets us; nothing when
    // the answer can't be stored at all (the row then stays unconfirmed).
    std::optional<PendingConfirmation> retry;
    // The service answered the booking call with anything but a failed
    // status, so it may hold a time entry even when the outcome is a failure
    // (an answer without the id, a refused insert).
    bool service_answered = false;
    // Every attempt is followed by a redraw of the displayed day.
    bool redraw() const { return kind != Kind::not_attempted; }
    // A refused or failed booking that left nothing on the service: the user
    // may correct it and try again without booking twice. A call that got no
    // answer at all (no connection, time-out) counts as failed.
    bool may_retry() const { return (kind == Kind::api_error || kind == Kind::unexpected) && !service_answered; }
};

// Books the span's hours on the input's task through a new client from
// `make_client`. The entry is committed to `db_path` as pending before
// anything is sent, completed with the service's time-entry id after its
// answer, or removed when the service refused it; so whatever happens in
// between, no booking is only on the service. Blocks until the service
// answers or times out; every failure comes back as an outcome, none as an
// exception.
BookingOutcome book(const ClientFactory& make_client, const BookingInput& input, const Span& span,
                    const std::string& db_path);

// Completions that failed, tried again at every call of retry(). GUI thread.
class ConfirmationQueue {
public:
    void add(PendingConfirmation confirmation) { waiting_.push_back(std::move(confirmation)); }
    // Stores what it can; keeps the rest, those whose row went meanwhile
    // excepted. Never throws.
    void retry(const std::string& db_path) noexcept;
    bool empty() const { return waiting_.empty(); }

private:
    std::vector<PendingConfirmation> waiting_;
};

}  // namespace dayweave
