#include "app/booking_flow.hpp"

#include <utility>

#include "app/dayweave_app.hpp"
#include "app/manual_input.hpp"
#include "store/app_config.hpp"

namespace dayweave {

BookingInput booking_input(const SearchDialogResult& chosen) {
    BookingInput input;
    input.task = chosen.task;
    input.comment = chosen.comment;
    for (const auto& [field_id, value] : chosen.custom_fields.items()) input.custom_fields.emplace_back(field_id, value);
    return input;
}

void DayweaveApp::book_span(const Span& span, const std::string& search_text) {
    if (span_overlaps(app_config::DB_PATH(), span)) {
        services_.message_box->error(".", OVERLAP_TITLE, OVERLAP_TEXT);
        return;
    }
    // A refused booking brings the dialog back over the same span with what
    // the user chose, to correct and try again or to cancel; only while
    // nothing can have been booked on the service. The search text is only
    // for the first look: after that the choice is what counts.
    std::optional<SearchDialogResult> earlier;
    for (;;) {
        std::optional<SearchDialogResult> chosen = SearchDialog::show(
            _dialog_host(), ASSIGN_DIALOG_TITLE, main_window_colors(), span.hours(), earlier,
            earlier ? std::string() : search_text);
        if (!chosen) return;
        confirmations_.retry(app_config::DB_PATH());
        BookingOutcome outcome;
        {
            BusyCursor busy(*root, ".");
            outcome = book(services_.make_client, booking_input(*chosen), span, app_config::DB_PATH());
        }
        const bool again = outcome.may_retry();
        _show_outcome(outcome.box, outcome.redraw(), std::move(outcome.retry));
        if (!again) return;
        earlier = std::move(chosen);
    }
}

}  // namespace dayweave
