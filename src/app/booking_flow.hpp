#pragma once
// From a selected span to a booked entry, whichever column selected it: the
// overlap test, the search dialog (again after a refusal that left nothing on
// the service) and the booking. DayweaveApp::book_span runs it.
#include "assign/entry_creation.hpp"
#include "dialogs/search_dialog.hpp"

namespace dayweave {

// What the dialog's result holds, in the form booking takes.
BookingInput booking_input(const SearchDialogResult& chosen);

}  // namespace dayweave
