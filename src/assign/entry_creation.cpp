#include "assign/entry_creation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "api/brace_format.hpp"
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

// The part of the booking that may fail; the caller turns failures into boxes.
BookingOutcome book_and_store(const ClientFactory& make_client, const BookingInput& input, const Span& span,
                              const std::string& db_path) {
    const std::string comment = trimmed(input.comment);
    std::unique_ptr<ApiController> client = make_client();
    ApiResult result = client->log_time(input.task_id, span.hours(), comment, log_time_arguments(input, span));
    if (!result || !result->is_object() || result->empty()) return {BookingOutcome::Kind::nothing, 0, std::nullopt};
    if (result->contains("id")) {
        // Only now, with the booking already on the service: a task without a
        // display text fails here, as a lookup of the missing member would.
        if (input.display.is_null()) throw std::runtime_error("'display'");
        manual_events::NewManualEvent row{
            span.start,
            span.end,
            "[#" + plain_text(input.task_id) + "] " + plain_text(input.display),
            column_value(input.task_id),
            comment,
            column_value(result->at("id")),
        };
        return {BookingOutcome::Kind::booked, manual_events::insert(db_path, row), std::nullopt};
    }
    if (result->contains("error"))
        return {BookingOutcome::Kind::api_error, 0,
                ErrorBox{"API Fehler", "Zeit konnte nicht erfasst werden:\n\n" + error_text(*result)}};
    return {BookingOutcome::Kind::nothing, 0, std::nullopt};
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
    if (counts_as_empty(input.task_id)) return {BookingOutcome::Kind::not_attempted, 0, std::nullopt};
    try {
        return book_and_store(make_client, input, span, db_path);
    } catch (const std::exception& e) {
        return {BookingOutcome::Kind::unexpected, 0,
                ErrorBox{"Unerwarteter Fehler", std::string("API-Kommunikation fehlgeschlagen: ") + e.what()}};
    }
}

}  // namespace dayweave
