#pragma once
// The manual column's pointer input: a drag with the left button selects a
// span and books it on a task, a right-click on an entry offers to delete it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.hpp"
#include "assign/entry_creation.hpp"
#include "assign/entry_update.hpp"
#include "assign/task_client.hpp"
#include "dialogs/message_box.hpp"
#include "platform/platform.hpp"
#include "tk/tk.hpp"

namespace dayweave {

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

// The manual column's pointer input and what comes of it: a drag selects a
// span and books it, a press on an entry moves or resizes it, a double-click
// edits it, the right button offers to edit, delete or settle it. Booking a
// span is here too, whichever column selected it. GUI thread only.
class ManualInput {
public:
    // What it needs of the application around it, which outlives it.
    struct Context {
        tk::Interp& ui;
        MainWindow& window;
        const std::chrono::year_month_day& displayed_date;
        std::shared_ptr<Platform> platform;
        std::shared_ptr<MessageBox> message_box;
        ClientFactory make_client;
        // Bookings and edits the service took whose rows are not written yet.
        ConfirmationQueue& confirmations;
        // Draws the displayed day anew.
        std::function<void()> redraw;
    };

    explicit ManualInput(Context context);
    ManualInput(const ManualInput&) = delete;
    ManualInput& operator=(const ManualInput&) = delete;

    // Binds press, motion, release, the double-click and the right button of
    // the manual canvas, and the context menu's commands; the callbacks join
    // the window's.
    void bind();

    // y is the event's window y inside canvas_manual, x_root/y_root its
    // screen position.
    void start_drag(double y);
    void drag_motion(double y);
    // May open the search dialog and book on the service: runs a nested
    // event loop and blocks while the service answers.
    void end_drag(double y);
    // Books a span that either column selected: the overlap box, or the
    // search dialog opened searching for `search_text` and the booking; runs
    // a nested event loop and blocks as end_drag does.
    void book_span(const Span& span, const std::string& search_text = {});
    void show_context_menu(int x_root, int y_root);
    void delete_manual_event(std::int64_t event_db_id);
    // Motion without a button: the edge cursor over an entry's edges.
    void pointer_motion(double y);
    // A double-click on an entry edits it, as "Bearbeiten" does; elsewhere
    // its second press is one like any other.
    void double_click(double y);
    // The search dialog over the entry's choice; OK changes it on the
    // service and locally. Nested event loop; blocks while the service answers.
    void edit_manual_event(std::int64_t event_db_id);
    // For a booking whose answer was never stored: the service's web page of
    // the entry's task, and removing the row here only.
    void check_on_service(std::int64_t event_db_id);
    void remove_locally(std::int64_t event_db_id);

    // The selection being dragged on empty space.
    struct DragData {
        std::optional<double> start_y;
        std::string temp_rect;
        double raw_start_y = 0;
        // While the pointer is above or below the visible column the view
        // scrolls that way (-1, +1) on a repeating timer.
        double pointer_y = 0;  // the last motion's window y
        int autoscroll = 0;
        tk::TimerId autoscroll_timer = 0;
    } drag_data;
    std::optional<EntryDrag> entry_drag;
    bool edge_cursor = false;  // the canvas shows EDGE_CURSOR
    // The menu's commands, each called with the entry id it was built for.
    std::string edit_command, check_command, remove_local_command;

private:
    void _autoscroll_step();
    void _move_selection();
    bool _start_entry_drag(double raw_y);
    void _end_entry_drag(double raw_y);
    void _show_outcome(const std::optional<ErrorBox>& box, bool redraw, std::optional<PendingConfirmation> retry);
    DialogHost _dialog_host();  // over the main window

    Context c_;
};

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
