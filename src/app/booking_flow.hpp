#pragma once
// From a selected span to a booked entry, whichever column selected it: the
// overlap test, the search dialog (again after a refusal that left nothing on
// the service) and the booking. DayweaveApp::book_span runs it.
#include <exception>
#include <string>

#include "assign/entry_creation.hpp"
#include "common/diag.hpp"
#include "dialogs/search_dialog.hpp"

namespace dayweave {

// Runs a pointer handler of either column: a failure is printed and never
// reaches Tcl, which would only print it again as a background error.
template <class Fn>
void guarded(const char* handler, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        diag(std::string("Fehler in ") + handler + ": " + e.what());
    } catch (...) {
        diag(std::string("Fehler in ") + handler);
    }
}

// What the dialog's result holds, in the form booking takes.
BookingInput booking_input(const SearchDialogResult& chosen);

}  // namespace dayweave
