#include "app/manual_input.hpp"

#include <charconv>
#include <exception>
#include <utility>

#include "app/dayweave_app.hpp"
#include "assign/entry_creation.hpp"
#include "assign/entry_deletion.hpp"
#include "common/diag.hpp"
#include "common/theme.hpp"
#include "dialogs/search_dialog.hpp"
#include "store/app_config.hpp"
#include "timeline/manual_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using tk::CallContext;
using tk::Obj;

// A failure in a handler is printed; it never reaches Tcl, which would only
// print it again as a background error.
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

// The event's y (%y) as a number; Tk gives whole pixels.
double y_arg(CallContext& ctx) { return ctx.double_arg(1); }

// What the dialog's result holds, in the form booking takes.
BookingInput booking_input(const SearchDialogResult& chosen) {
    BookingInput input;
    input.task_id = chosen.task.is_object() && chosen.task.contains("id") ? chosen.task.at("id") : Json(nullptr);
    input.display =
        chosen.task.is_object() && chosen.task.contains("display") ? chosen.task.at("display") : Json(nullptr);
    input.comment = chosen.comment;
    for (const auto& [field_id, value] : chosen.custom_fields.items()) input.custom_fields.emplace_back(field_id, value);
    return input;
}

}  // namespace

// ---- Busy cursor ------------------------------------------------------------

BusyCursor::BusyCursor(tk::Interp& ui, std::string window) : ui_(ui), window_(std::move(window)) {
    if (!ui_.call_int({"winfo", "exists", window_})) return;
    saved_ = ui_.call_string({window_, "cget", "-cursor"});
    ui_.call({window_, "configure", "-cursor", BUSY_CURSOR});
    // The service call that follows blocks the event loop, which would
    // otherwise send the change to the X server only after it: a round trip
    // sends it now.
    ui_.call({"winfo", "pointerxy", window_});
}

BusyCursor::~BusyCursor() {
    if (!saved_) return;
    try {
        if (ui_.call_int({"winfo", "exists", window_})) ui_.call({window_, "configure", "-cursor", *saved_});
    } catch (const std::exception&) {
        // The window went while we waited.
    }
}

std::optional<std::int64_t> entry_id_of_tags(const std::vector<std::string>& tags) {
    const std::string_view prefix = MANUAL_EVENT_TAG_PREFIX;
    for (const std::string& tag : tags) {
        if (!tag.starts_with(prefix)) continue;
        // The third "_"-separated piece: the digits right after the prefix,
        // up to the next "_" if any.
        std::string_view rest = std::string_view(tag).substr(prefix.size());
        rest = rest.substr(0, rest.find('_'));
        std::int64_t id = 0;
        auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
        if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) continue;
        return id;
    }
    return std::nullopt;
}

// ---- Bindings ---------------------------------------------------------------

void bind_manual_input(DayweaveApp& app, MainWindow& w) {
    tk::Interp& ui = *app.root;
    auto bind = [&](const char* event, const char* name, const char* fields, std::function<void(CallContext&)> fn) {
        const std::string cmd = w.own(ui.command([name, fn = std::move(fn)](CallContext& ctx) {
            guarded(name, [&] { fn(ctx); });
        }, name));
        ui.call({"bind", w.canvas_manual, event, cmd + " " + fields});
    };
    bind("<ButtonPress-1>", "start_drag", "%y", [&app](CallContext& ctx) { app.start_drag(y_arg(ctx)); });
    bind("<B1-Motion>", "drag_motion", "%y", [&app](CallContext& ctx) { app.drag_motion(y_arg(ctx)); });
    bind("<ButtonRelease-1>", "end_drag", "%y", [&app](CallContext& ctx) { app.end_drag(y_arg(ctx)); });
    bind("<Button-3>", "show_context_menu", "%X %Y", [&app](CallContext& ctx) {
        app.show_context_menu(static_cast<int>(ctx.int_arg(1)), static_cast<int>(ctx.int_arg(2)));
    });
    // The menu's entry calls this with the id it was built for.
    w.delete_manual_event = w.own(ui.command([&app](CallContext& ctx) {
        guarded("delete_manual_event", [&] { app.delete_manual_event(ctx.int_arg(1)); });
    }, "delete_manual_event"));
}

// ---- Drag and book ------------------------------------------------------------

namespace {

double canvas_y(tk::Interp& ui, const std::string& canvas, double window_y) {
    return ui.call_double({canvas, "canvasy", window_y});
}

}  // namespace

void DayweaveApp::start_drag(double y) {
    tk::Interp& ui = *root;
    const std::string& canvas = window.canvas_manual;
    const double raw = canvas_y(ui, canvas, y);
    drag_data.raw_start_y = raw;
    drag_data.start_y = snap_y_to_block(raw);
    drag_data.pointer_y = y;
    const int width = static_cast<int>(ui.call_int({"winfo", "width", canvas}));
    drag_data.temp_rect = ui.call_string({canvas, "create", "rectangle", TIME_AXIS_WIDTH, *drag_data.start_y, width,
                                          *drag_data.start_y, "-outline", "white", "-width", 2, "-dash",
                                          Obj::pair(4, 4), "-fill", ""});
}

void DayweaveApp::_move_selection() {
    if (!drag_data.start_y || drag_data.temp_rect.empty()) return;
    tk::Interp& ui = *root;
    const std::string& canvas = window.canvas_manual;
    const SelectedBand band = selected_band(*drag_data.start_y, canvas_y(ui, canvas, drag_data.pointer_y));
    const int width = static_cast<int>(ui.call_int({"winfo", "width", canvas}));
    // After a redraw the id names nothing and this moves nothing.
    ui.call({canvas, "coords", drag_data.temp_rect, TIME_AXIS_WIDTH, band.top, width, band.bottom});
}

void DayweaveApp::drag_motion(double y) {
    if (!drag_data.start_y) return;
    drag_data.pointer_y = y;
    _move_selection();
    const double height = static_cast<double>(root->call_int({"winfo", "height", window.canvas_manual}));
    drag_data.autoscroll = y < 0 ? -1 : (y >= height ? 1 : 0);
    if (drag_data.autoscroll == 0) root->cancel(drag_data.autoscroll_timer);
    else if (!root->pending(drag_data.autoscroll_timer))
        drag_data.autoscroll_timer = root->after(AUTOSCROLL_INTERVAL_MS, [this] { _autoscroll_step(); });
}

void DayweaveApp::_autoscroll_step() {
    drag_data.autoscroll_timer = 0;
    if (!drag_data.start_y || drag_data.autoscroll == 0) return;
    tk::Interp& ui = *root;
    // One block per step, both canvases to the same place.
    const double top = ui.call({window.canvas_manual, "yview"}).elements().at(0).to_double();
    const double fraction = top + drag_data.autoscroll * static_cast<double>(BLOCK_HEIGHT) / SCROLL_EXTENT;
    for (const std::string* canvas : {&window.canvas_auto, &window.canvas_manual})
        ui.call({*canvas, "yview", "moveto", fraction});
    _move_selection();
    drag_data.autoscroll_timer = ui.after(AUTOSCROLL_INTERVAL_MS, [this] { _autoscroll_step(); });
}

void DayweaveApp::end_drag(double y) {
    root->cancel(drag_data.autoscroll_timer);
    drag_data.autoscroll = 0;
    if (!drag_data.start_y) return;
    tk::Interp& ui = *root;
    const std::string& canvas = window.canvas_manual;
    const double start_y = *drag_data.start_y;
    const std::string rect = std::exchange(drag_data.temp_rect, std::string());
    // Idle again from here on, whatever comes of the release.
    drag_data.start_y.reset();
    if (!rect.empty()) ui.call({canvas, "delete", rect});

    const std::chrono::year_month_day date = displayed_date;
    std::optional<Span> span = selected_span(drag_data.raw_start_y, start_y, canvas_y(ui, canvas, y), date);
    if (!span) return;  // a click
    MessageBox& boxes = *services_.message_box;
    if (span_overlaps(app_config::DB_PATH(), *span)) {
        boxes.error(".", OVERLAP_TITLE, OVERLAP_TEXT);
        return;
    }
    // A refused booking brings the dialog back over the same span with what
    // the user chose, to correct and try again or to cancel; only while
    // nothing can have been booked on the service.
    std::optional<SearchDialogResult> earlier;
    for (;;) {
        std::optional<SearchDialogResult> chosen =
            SearchDialog::show(_dialog_host(), ASSIGN_DIALOG_TITLE, main_window_colors(), span->hours(), earlier);
        if (!chosen) return;
        BookingOutcome outcome;
        {
            BusyCursor busy(ui, ".");
            outcome = book(services_.make_client, booking_input(*chosen), *span, app_config::DB_PATH());
        }
        if (outcome.box) boxes.error(".", outcome.box->title, outcome.box->text);
        if (outcome.redraw()) draw_timeline(displayed_date);
        if (!outcome.may_retry()) return;
        earlier = std::move(chosen);
    }
}

// ---- Delete -----------------------------------------------------------------

void DayweaveApp::show_context_menu(int x_root, int y_root) {
    tk::Interp& ui = *root;
    const std::string& canvas = window.canvas_manual;
    std::vector<Obj> current = ui.call({canvas, "find", "withtag", "current"}).elements();
    if (current.empty()) return;
    std::vector<std::string> tags;
    for (const Obj& tag : ui.call({canvas, "gettags", current.front()}).elements()) tags.push_back(tag.str());
    std::optional<std::int64_t> id = entry_id_of_tags(tags);
    if (!id) return;  // grid, labels, the current-time line

    // A new menu for each right-click; the entry passes the id on as a number.
    if (ui.call_int({"winfo", "exists", CONTEXT_MENU})) ui.call({"destroy", CONTEXT_MENU});
    ui.call({"menu", CONTEXT_MENU, "-tearoff", 0, "-background", COLOR_BG, "-foreground", COLOR_FG,
             "-activebackground", COLOR_MANUAL_BLOCK, "-activeforeground", "white"});
    ui.call({CONTEXT_MENU, "add", "command", "-label", DELETE_LABEL, "-command",
             Obj::list({Obj::text(window.delete_manual_event), Obj::integer(*id)})});
    ui.call({"tk_popup", CONTEXT_MENU, x_root, y_root});
}

void DayweaveApp::delete_manual_event(std::int64_t event_db_id) {
    MessageBox& boxes = *services_.message_box;
    if (!boxes.ask_yes_no(".", DELETE_QUESTION_TITLE, DELETE_QUESTION_TEXT)) return;
    DeletionOutcome outcome;
    {
        BusyCursor busy(*root, ".");
        outcome = delete_entry(event_db_id, app_config::DB_PATH(), services_.make_client);
    }
    if (outcome.box) boxes.error(".", outcome.box->title, outcome.box->text);
    if (outcome.redraw()) draw_timeline(displayed_date);
}

}  // namespace dayweave
