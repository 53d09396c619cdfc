#pragma once
// What the pointer handlers of both columns share: a guard that keeps their
// failures from Tcl, and the search dialog's result in the form booking
// takes (ManualInput::book_span books a span).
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
