#pragma once
// The manual column's pointer input: a drag with the left button selects a
// span and books it on a task, a right-click on an entry offers to delete it.
// The handlers themselves are members of DayweaveApp; this module binds them
// and holds what they share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tk/tk.hpp"

namespace dayweave {

class DayweaveApp;
struct MainWindow;

// While a drag holds the pointer above or below the visible column, the view
// moves one block this often.
inline constexpr int AUTOSCROLL_INTERVAL_MS = 50;

inline constexpr const char* CONTEXT_MENU = ".manual_event_menu";
inline constexpr const char* DELETE_LABEL = "Löschen";
inline constexpr const char* BUSY_CURSOR = "watch";

// Binds press, motion, release and the right button of the manual canvas to
// app's handlers; the callbacks join w's. GUI thread.
void bind_manual_input(DayweaveApp& app, MainWindow& w);

// Shows the busy cursor on a window until it goes, then puts back what the
// window had (unless it is gone meanwhile, or was not there). GUI thread.
class BusyCursor {
public:
    BusyCursor(tk::Interp& ui, std::string window);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    tk::Interp& ui_;
    std::string window_;
    std::optional<std::string> saved_;  // the window's own cursor, once it was set
};

// The entry id that an item's tags name: the first tag "manual_event_{digits}".
std::optional<std::int64_t> entry_id_of_tags(const std::vector<std::string>& tags);

}  // namespace dayweave
