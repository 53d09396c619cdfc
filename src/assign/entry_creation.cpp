#include "assign/entry_creation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>

#include "api/brace_format.hpp"
#include "common/diag.hpp"
#include "store/manual_events.hpp"
#include "store/rows.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

// The dialog hands its comment over trimmed already; trimming here as well
// keeps the booked and the stored comment free of edge blanks for any caller.
std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) + 1 - first);
}

}  // namespace

// The task service's ids go into TEXT columns: SQLite stores numbers there in
// their text form, and a null meets the NOT NULL rule.
SqlValue column_value(const Json& id) {
    switch (id.type()) {
        case Json::value_t::null: return nullptr;
        case Json::value_t::string: return id.get<std::string>();
        case Json::value_t::boolean: return std::int64_t{id.get<bool>()};
        case Json::value_t::number_integer: return id.get<std::int64_t>();
        case Json::value_t::number_float: return id.get<double>();
        case Json::value_t::number_unsigned: return plain_text(id);  // may exceed int64
        default: throw std::runtime_error(std::string("Wert vom Typ ") + id.type_name() +
                                          " kann nicht gespeichert werden");
    }
}

// When the span lies, so the service files it under the span's day and not
// under the day it hears of it; then one named argument per custom field, in
// the given order (a field named twice keeps its first place and its last value).
Json log_time_arguments(const BookingInput& input, const Span& span) {
    Json args = booking_time_arguments(span.start, span.end);
    for (const auto& [field_id, value] : input.custom_fields) args["custom_field_" + field_id] = value;
    return args;
}

manual_events::NewManualEvent entry_values(const BookingInput& input, const Span& span, EntryState state,
                                           SqlValue time_entry_id) {
    if (!input.task.display) throw std::runtime_error("'display'");
    Json fields = Json::object();
    for (const auto& [field_id, value] : input.custom_fields) fields[field_id] = value;
    return {
        span.start,
        span.end,
        "[#" + plain_text(input.task.id) + "] " + *input.task.display,
        column_value(input.task.id),
        trimmed(input.comment),
        std::move(time_entry_id),
        state,
        fields.empty() ? std::string() : fields.dump(),
    };
}

namespace {

// Passes each call on and remembers whether the service answered one with
// anything but a failed status: from then on it may hold a time entry.
class AnswerWatch final : public HttpTransport {
public:
    explicit AnswerWatch(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}
    HttpResponse send(const HttpRequest& request) override {
        HttpResponse response = inner_->send(request);
        if (response.status < 400 || response.status > 599) answered = true;
        return response;
    }
    bool answered = false;

private:
    std::shared_ptr<HttpTransport> inner_;
};

using Kind = BookingOutcome::Kind;

BookingOutcome unexpected(const std::string& why) {
    return {Kind::unexpected, 0, ErrorBox{"Unerwarteter Fehler", "API-Kommunikation fehlgeschlagen: " + why}, {}};
}

// The row the booking starts with. Everything the row needs is known before
// the call, so a task id or display that can't be stored is refused with
// nothing sent.
manual_events::NewManualEvent pending_row(const BookingInput& input, const Span& span) {
    return entry_values(input, span, EntryState::pending, std::string());
}

// Takes the pending row away again after the service booked nothing; a
// failure leaves it drawn as unconfirmed, which is true enough to check.
void withdraw(const std::string& db_path, std::int64_t row_id) noexcept {
    try {
        manual_events::remove(db_path, row_id);
    } catch (const std::exception& e) {
        diag(std::string("Unbestätigte Buchung konnte nicht entfernt werden: ") + e.what());
    }
}

// The service took the booking as `entry_id`: completes the row, or says
// plainly that it stands only on the service for now.
BookingOutcome confirm_booking(const std::string& db_path, std::int64_t row_id, const Json& entry_id) {
    const std::string shown = plain_text(entry_id);
    std::optional<PendingConfirmation> retry;
    try {
        const SqlValue stored = column_value(entry_id);
        // A null is refused by the column now and at every later attempt.
        if (!entry_id.is_null()) retry = PendingConfirmation{row_id, stored};
        if (manual_events::confirm(db_path, row_id, stored)) return {Kind::booked, row_id, {}, {}};
        retry.reset();  // the row went meanwhile: nothing left to complete
        throw std::runtime_error("Eintrag nicht in der DB gefunden.");
    } catch (const std::exception& e) {
        return {Kind::unconfirmed, row_id,
                ErrorBox{"Lokaler Speicherfehler",
                         "Beim Dienst gebucht (Eintrag " + shown + "), lokal noch nicht gespeichert: " + e.what()},
                retry};
    }
}

// The part of the booking that may fail; the caller turns failures into boxes.
BookingOutcome book_and_store(const ClientFactory& make_client, const BookingInput& input, const Span& span,
                              const std::string& db_path, std::shared_ptr<AnswerWatch>& watch) {
    const std::string comment = trimmed(input.comment);
    std::unique_ptr<ApiController> made = make_client();
    watch = std::make_shared<AnswerWatch>(made->transport());
    const auto client = std::make_unique<const ApiController>(*made, watch);
    const manual_events::NewManualEvent row = pending_row(input, span);
    std::int64_t row_id = 0;
    try {
        row_id = manual_events::insert(db_path, row);
    } catch (const std::exception& e) {
        return {Kind::unexpected, 0,
                ErrorBox{"Unerwarteter Fehler", std::string("Lokale Speicherung fehlgeschlagen, nichts gebucht: ") + e.what()},
                {}};
    }
    ApiResult result;
    try {
        result = client->log_time(input.task.id, span.hours(), comment, log_time_arguments(input, span));
    } catch (...) {
        // Faults of the configuration are thrown before anything is sent.
        withdraw(db_path, row_id);
        throw;
    }
    if (result && result->is_object() && result->contains("id")) return confirm_booking(db_path, row_id, result->at("id"));
    withdraw(db_path, row_id);
    if (is_error_result(result))
        return {Kind::api_error, 0, ErrorBox{"API Fehler", "Zeit konnte nicht erfasst werden:\n\n" + error_text(*result)}, {}};
    return {Kind::nothing, 0, std::nullopt, {}};
}

}  // namespace

double Span::hours() const { return seconds_between(start, end) / 3600.0; }

SelectedBand selected_band(double start_y, double raw_end_y) {
    const double end_y = snap_y_to_block(raw_end_y);
    return {std::min(start_y, end_y), std::max(start_y, end_y) + BLOCK_HEIGHT};
}

std::optional<Span> selected_span(double raw_start_y, double start_y, double raw_end_y,
                                  std::chrono::year_month_day date) {
    if (std::abs(raw_end_y - raw_start_y) < MIN_DRAG_PIXELS) return std::nullopt;
    const SelectedBand band = selected_band(start_y, raw_end_y);
    return Span{y_to_datetime(band.top, date), y_to_datetime(band.bottom, date)};
}

bool span_overlaps(const std::string& db_path, const Span& span) {
    return manual_events::overlaps(db_path, span.start, span.end);
}

BookingOutcome book(const ClientFactory& make_client, const BookingInput& input, const Span& span,
                    const std::string& db_path) {
    if (counts_as_empty(input.task.id)) return {Kind::not_attempted, 0, std::nullopt, {}};
    std::shared_ptr<AnswerWatch> watch;
    BookingOutcome outcome;
    try {
        outcome = book_and_store(make_client, input, span, db_path, watch);
    } catch (const std::exception& e) {
        outcome = unexpected(e.what());
    }
    outcome.service_answered = watch && watch->answered;
    return outcome;
}

void ConfirmationQueue::retry(const std::string& db_path) noexcept {
    std::vector<PendingConfirmation> still;
    for (PendingConfirmation& c : waiting_) {
        try {
            const bool stored = c.values ? manual_events::update(db_path, c.row_id, *c.values)
                                         : manual_events::confirm(db_path, c.row_id, c.time_entry_id);
            if (stored) diag("Buchung " + as_text(c.time_entry_id) + " lokal nachgetragen.");
        } catch (const std::exception&) {
            still.push_back(std::move(c));
        }
    }
    waiting_ = std::move(still);
}

}  // namespace dayweave
