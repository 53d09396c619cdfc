#pragma once
// The manual column's pointer input: a drag with the left button selects a
// span and books it on a task, a right-click on an entry offers to delete it.
// The handlers themselves are members of DayweaveApp; this module binds them
// and holds what they share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assign/entry_update.hpp"
#include "tk/tk.hpp"

namespace dayweave {

class DayweaveApp;
struct MainWindow;

// While a drag holds the pointer above or below the visible column, the view
// moves one block this often.
inline constexpr int AUTOSCROLL_INTERVAL_MS = 50;

inline constexpr const char* CONTEXT_MENU = ".manual_event_menu";
inline constexpr const char* DELETE_LABEL = "Löschen";
inline constexpr const char* EDIT_LABEL = "Bearbeiten";
inline constexpr const char* CHECK_LABEL = "Beim Dienst prüfen";
inline constexpr const char* REMOVE_LOCAL_LABEL = "Lokal entfernen";
inline constexpr const char* REMOVE_LOCAL_QUESTION_TEXT =
    "Diesen unbestätigten Eintrag nur lokal entfernen? Beim Dienst wird nichts gelöscht.";
inline constexpr const char* BUSY_CURSOR = "watch";
// The pointer over an entry's top or bottom edge, which a drag moves.
inline constexpr const char* EDGE_CURSOR = "sb_v_double_arrow";

// An entry dragged by its edge or its middle: what the press gripped.
struct EntryDrag {
    std::int64_t id = 0;
    EntryGrip grip = EntryGrip::middle;
    SelectedBand entry;    // where it was drawn at the press (canvas y)
    double press_y = 0;    // the unsnapped canvas y of the press
    std::string band;      // the dashed outline of its new place
};

// What the manual column's handlers keep besides the selection's drag_data.
struct ManualInputState {
    std::optional<EntryDrag> entry_drag;
    bool edge_cursor = false;  // the canvas shows EDGE_CURSOR
    // The menu's commands, each called with the entry id it was built for.
    std::string edit_command, check_command, remove_local_command;
};

// Binds press, motion, release, the double-click and the right button of
// the manual canvas to app's handlers; the callbacks join w's. GUI thread.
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
