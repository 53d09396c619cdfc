#include "app/booking_flow.hpp"

namespace dayweave {

BookingInput booking_input(const SearchDialogResult& chosen) {
    BookingInput input;
    input.task = chosen.task;
    input.comment = chosen.comment;
    for (const auto& [field_id, value] : chosen.custom_fields.items()) input.custom_fields.emplace_back(field_id, value);
    return input;
}

}  // namespace dayweave
