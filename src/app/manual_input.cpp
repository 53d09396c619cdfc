#include "app/manual_input.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "app/booking_flow.hpp"
#include "assign/entry_creation.hpp"
#include "assign/entry_deletion.hpp"
#include "assign/entry_update.hpp"
#include "common/diag.hpp"
#include "common/theme.hpp"
#include "dialogs/search_dialog.hpp"
#include "store/app_config.hpp"
#include "store/manual_events.hpp"
#include "timeline/manual_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using tk::CallContext;
using tk::Obj;

// The event's y (%y) as a number; Tk gives whole pixels.
double y_arg(CallContext& ctx) { return ctx.double_arg(1); }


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

ManualInput::ManualInput(Context context) : c_(std::move(context)) {}

void ManualInput::bind() {
    tk::Interp& ui = c_.ui;
    MainWindow& w = c_.window;
    auto bind = [&](const char* event, const char* name, const char* fields, std::function<void(CallContext&)> fn) {
        const std::string cmd = w.own(ui.command([name, fn = std::move(fn)](CallContext& ctx) {
            guarded(name, [&] { fn(ctx); });
        }, name));
        ui.call({"bind", w.canvas_manual, event, cmd + " " + fields});
    };
    bind("<ButtonPress-1>", "start_drag", "%y", [this](CallContext& ctx) { start_drag(y_arg(ctx)); });
    bind("<B1-Motion>", "drag_motion", "%y", [this](CallContext& ctx) { drag_motion(y_arg(ctx)); });
    bind("<ButtonRelease-1>", "end_drag", "%y", [this](CallContext& ctx) { end_drag(y_arg(ctx)); });
    bind("<Motion>", "pointer_motion", "%y", [this](CallContext& ctx) { pointer_motion(y_arg(ctx)); });
    bind("<Double-Button-1>", "double_click", "%y", [this](CallContext& ctx) { double_click(y_arg(ctx)); });
    bind("<Button-3>", "show_context_menu", "%X %Y", [this](CallContext& ctx) {
        show_context_menu(static_cast<int>(ctx.int_arg(1)), static_cast<int>(ctx.int_arg(2)));
    });
    // The menu's entries call these with the id they were built for.
    auto menu_command = [&](const char* name, void (ManualInput::*handler)(std::int64_t)) {
        return w.own(ui.command([this, name, handler](CallContext& ctx) {
            guarded(name, [&] { (this->*handler)(ctx.int_arg(1)); });
        }, name));
    };
    w.delete_manual_event = menu_command("delete_manual_event", &ManualInput::delete_manual_event);
    edit_command = menu_command("edit_manual_event", &ManualInput::edit_manual_event);
    check_command = menu_command("check_on_service", &ManualInput::check_on_service);
    remove_local_command = menu_command("remove_locally", &ManualInput::remove_locally);
}

// ---- Drag and book ------------------------------------------------------------

namespace {

double canvas_y(tk::Interp& ui, const std::string& canvas, double window_y) {
    return ui.call_double({canvas, "canvasy", window_y});
}

// The entry that the topmost item under the pointer belongs to.
std::optional<std::int64_t> entry_under_pointer(tk::Interp& ui, const std::string& canvas) {
    std::vector<Obj> current = ui.call({canvas, "find", "withtag", "current"}).elements();
    if (current.empty()) return std::nullopt;
    std::vector<std::string> tags;
    for (const Obj& tag : ui.call({canvas, "gettags", current.front()}).elements()) tags.push_back(tag.str());
    return entry_id_of_tags(tags);
}

// Where entry `id`'s rectangle is drawn (canvas y), or nothing when it is not.
std::optional<SelectedBand> entry_band(tk::Interp& ui, const std::string& canvas, std::int64_t id) {
    for (const Obj& item : ui.call({canvas, "find", "withtag", manual_event_tag(id)}).elements()) {
        if (ui.call_string({canvas, "type", item}) != "rectangle") continue;
        std::vector<Obj> coords = ui.call({canvas, "coords", item}).elements();
        if (coords.size() != 4) continue;
        return SelectedBand{coords[1].to_double(), coords[3].to_double()};
    }
    return std::nullopt;
}

// The dashed outline of a selection, from `top` to `bottom`.
std::string dashed_band(tk::Interp& ui, const std::string& canvas, double top, double bottom) {
    const int width = static_cast<int>(ui.call_int({"winfo", "width", canvas}));
    return ui.call_string({canvas, "create", "rectangle", TIME_AXIS_WIDTH, top, width, bottom, "-outline", "white",
                           "-width", 2, "-dash", Obj::pair(4, 4), "-fill", ""});
}

// What the search dialog opens with for a stored entry: its task, comment and
// field choices.
SearchDialogResult dialog_prefill(const BookingInput& stored) {
    SearchDialogResult prefill;
    prefill.task = stored.task;
    prefill.comment = stored.comment;
    for (const auto& [field_id, value] : stored.custom_fields) prefill.custom_fields[field_id] = value;
    return prefill;
}

// The configured "web_url" with the entry's task and day filled in, or
// nothing when the configuration names none (or can't be read).
std::optional<std::string> web_page_of(const ClientFactory& make_client, const ManualEvent* row) {
    std::unique_ptr<ApiController> client;
    try {
        client = make_client();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto url = client->config.find("web_url");
    if (url == client->config.end() || !url->is_string() || url->get_ref<const std::string&>().empty())
        return std::nullopt;
    if (!row) return url->get<std::string>();
    const Json args = {{"issue_id", row->external_id},
                       {"spent_on", format_timestamp(row->start_time).substr(0, 10)}};
    return client->format_recursive(*url, args).get<std::string>();
}

}  // namespace

DialogHost ManualInput::_dialog_host() { return DialogHost{c_.ui, ".", c_.message_box, c_.platform}; }

void ManualInput::_show_outcome(const std::optional<ErrorBox>& box, bool redraw,
                                std::optional<PendingConfirmation> retry) {
    if (retry) c_.confirmations.add(std::move(*retry));
    if (box) c_.message_box->error(".", box->title, box->text);
    if (redraw) c_.redraw();
}

// ---- Move and resize an entry -------------------------------------------------

bool ManualInput::_start_entry_drag(double raw_y) {
    tk::Interp& ui = c_.ui;
    const std::string& canvas = c_.window.canvas_manual;
    std::optional<std::int64_t> id = entry_under_pointer(ui, canvas);
    if (!id) return false;
    std::optional<SelectedBand> drawn = entry_band(ui, canvas, *id);
    if (!drawn) return false;
    // An unsettled booking has nothing on the service to change yet.
    if (manual_events::state(app_config::DB_PATH(), *id) != EntryState::confirmed) return false;
    EntryDrag drag{*id, grip_at(raw_y, drawn->top, drawn->bottom), *drawn, raw_y, {}};
    drag.band = dashed_band(ui, canvas, drawn->top, drawn->bottom);
    entry_drag = std::move(drag);
    return true;
}

void ManualInput::_end_entry_drag(double raw_y) {
    tk::Interp& ui = c_.ui;
    const EntryDrag drag = *std::exchange(entry_drag, std::nullopt);
    ui.call({c_.window.canvas_manual, "delete", drag.band});
    if (std::abs(raw_y - drag.press_y) < MIN_DRAG_PIXELS) return;  // a click
    const SelectedBand band = moved_band(drag.grip, drag.entry, drag.press_y, raw_y);
    if (band.top == drag.entry.top && band.bottom == drag.entry.bottom) return;
    const Span span{y_to_datetime(band.top, c_.displayed_date), y_to_datetime(band.bottom, c_.displayed_date)};
    const std::string db_path = app_config::DB_PATH();
    if (manual_events::overlaps(db_path, span.start, span.end, drag.id)) {
        c_.message_box->error(".", OVERLAP_TITLE, OVERLAP_TEXT);
        return;
    }
    std::optional<ManualEvent> row = manual_events::find(db_path, drag.id);
    if (!row) return;  // gone meanwhile: the redraw already shows it so
    c_.confirmations.retry(db_path);
    UpdateOutcome outcome;
    {
        BusyCursor busy(ui, ".");
        outcome = update_entry(c_.make_client, drag.id, stored_input(*row), span, db_path);
    }
    _show_outcome(outcome.box, outcome.redraw(), std::move(outcome.retry));
}

void ManualInput::pointer_motion(double y) {
    tk::Interp& ui = c_.ui;
    const std::string& canvas = c_.window.canvas_manual;
    bool edge = false;
    if (std::optional<std::int64_t> id = entry_under_pointer(ui, canvas)) {
        if (std::optional<SelectedBand> drawn = entry_band(ui, canvas, *id))
            edge = grip_at(canvas_y(ui, canvas, y), drawn->top, drawn->bottom) != EntryGrip::middle;
    }
    if (edge == edge_cursor) return;
    edge_cursor = edge;
    ui.call({canvas, "configure", "-cursor", edge ? EDGE_CURSOR : ""});
}

// ---- Edit an entry --------------------------------------------------------------

void ManualInput::double_click(double y) {
    // The second press of a double-click reaches only this binding: off an
    // entry it is a press like any other, which may start a selection.
    if (std::optional<std::int64_t> id = entry_under_pointer(c_.ui, c_.window.canvas_manual)) edit_manual_event(*id);
    else start_drag(y);
}

void ManualInput::edit_manual_event(std::int64_t event_db_id) {
    const std::string db_path = app_config::DB_PATH();
    std::optional<ManualEvent> row = manual_events::find(db_path, event_db_id);
    MessageBox& boxes = *c_.message_box;
    if (!row) {
        boxes.error(".", "Fehler", "Eintrag nicht in der DB gefunden.");
        return;
    }
    if (row->state != EntryState::confirmed) return;  // the menu offers no edit for it
    const Span span{row->start_time, row->end_time};
    // A refused change brings the dialog back with what the user chose.
    std::optional<SearchDialogResult> earlier = dialog_prefill(stored_input(*row));
    for (;;) {
        std::optional<SearchDialogResult> chosen =
            SearchDialog::show(_dialog_host(), EDIT_DIALOG_TITLE, main_window_colors(), span.hours(), earlier);
        if (!chosen) return;
        c_.confirmations.retry(db_path);
        UpdateOutcome outcome;
        {
            BusyCursor busy(c_.ui, ".");
            outcome = update_entry(c_.make_client, event_db_id, booking_input(*chosen), span, db_path);
        }
        const bool again = outcome.may_retry();
        _show_outcome(outcome.box, outcome.redraw(), std::move(outcome.retry));
        if (!again) return;
        earlier = std::move(chosen);
    }
}

// ---- Unsettled bookings ---------------------------------------------------------

void ManualInput::check_on_service(std::int64_t event_db_id) {
    std::optional<ManualEvent> row = manual_events::find(app_config::DB_PATH(), event_db_id);
    MessageBox& boxes = *c_.message_box;
    if (!row) {
        boxes.error(".", "Fehler", "Eintrag nicht in der DB gefunden.");
        return;
    }
    std::optional<std::string> url;
    try {
        url = web_page_of(c_.make_client, &*row);
        if (url) c_.platform->shell_open(*url);
    } catch (const std::exception& e) {
        boxes.error(".", "Fehler", std::string("Die Webseite des Dienstes konnte nicht geöffnet werden: ") + e.what());
    }
}

void ManualInput::remove_locally(std::int64_t event_db_id) {
    if (!c_.message_box->ask_yes_no(".", REMOVE_LOCAL_LABEL, REMOVE_LOCAL_QUESTION_TEXT)) return;
    manual_events::remove(app_config::DB_PATH(), event_db_id);
    c_.redraw();
}

void ManualInput::start_drag(double y) {
    tk::Interp& ui = c_.ui;
    const std::string& canvas = c_.window.canvas_manual;
    const double raw = canvas_y(ui, canvas, y);
    // A press on an entry grips it; one on empty space selects.
    if (_start_entry_drag(raw)) return;
    drag_data.raw_start_y = raw;
    drag_data.start_y = snap_y_to_block(raw);
    drag_data.pointer_y = y;
    drag_data.temp_rect = dashed_band(ui, canvas, *drag_data.start_y, *drag_data.start_y);
}

void ManualInput::_move_selection() {
    if (!drag_data.start_y || drag_data.temp_rect.empty()) return;
    tk::Interp& ui = c_.ui;
    const std::string& canvas = c_.window.canvas_manual;
    const SelectedBand band = selected_band(*drag_data.start_y, canvas_y(ui, canvas, drag_data.pointer_y));
    const int width = static_cast<int>(ui.call_int({"winfo", "width", canvas}));
    // After a redraw the id names nothing and this moves nothing.
    ui.call({canvas, "coords", drag_data.temp_rect, TIME_AXIS_WIDTH, band.top, width, band.bottom});
}

void ManualInput::drag_motion(double y) {
    if (entry_drag) {
        const EntryDrag& drag = *entry_drag;
        const std::string& canvas = c_.window.canvas_manual;
        const SelectedBand band = moved_band(drag.grip, drag.entry, drag.press_y, canvas_y(c_.ui, canvas, y));
        const int width = static_cast<int>(c_.ui.call_int({"winfo", "width", canvas}));
        // After a redraw the id names nothing and this moves nothing.
        c_.ui.call({canvas, "coords", drag.band, TIME_AXIS_WIDTH, band.top, width, band.bottom});
        return;
    }
    if (!drag_data.start_y) return;
    drag_data.pointer_y = y;
    _move_selection();
    const double height = static_cast<double>(c_.ui.call_int({"winfo", "height", c_.window.canvas_manual}));
    drag_data.autoscroll = y < 0 ? -1 : (y >= height ? 1 : 0);
    if (drag_data.autoscroll == 0) c_.ui.cancel(drag_data.autoscroll_timer);
    else if (!c_.ui.pending(drag_data.autoscroll_timer))
        drag_data.autoscroll_timer = c_.ui.after(AUTOSCROLL_INTERVAL_MS, [this] { _autoscroll_step(); });
}

void ManualInput::_autoscroll_step() {
    drag_data.autoscroll_timer = 0;
    if (!drag_data.start_y || drag_data.autoscroll == 0) return;
    tk::Interp& ui = c_.ui;
    // One block per step, both canvases to the same place.
    const double top = ui.call({c_.window.canvas_manual, "yview"}).elements().at(0).to_double();
    const double fraction = top + drag_data.autoscroll * static_cast<double>(BLOCK_HEIGHT) / SCROLL_EXTENT;
    for (const std::string* canvas : {&c_.window.canvas_auto, &c_.window.canvas_manual})
        ui.call({*canvas, "yview", "moveto", fraction});
    _move_selection();
    drag_data.autoscroll_timer = ui.after(AUTOSCROLL_INTERVAL_MS, [this] { _autoscroll_step(); });
}

void ManualInput::end_drag(double y) {
    c_.ui.cancel(drag_data.autoscroll_timer);
    drag_data.autoscroll = 0;
    if (entry_drag) {
        _end_entry_drag(canvas_y(c_.ui, c_.window.canvas_manual, y));
        return;
    }
    if (!drag_data.start_y) return;
    tk::Interp& ui = c_.ui;
    const std::string& canvas = c_.window.canvas_manual;
    const double start_y = *drag_data.start_y;
    const std::string rect = std::exchange(drag_data.temp_rect, std::string());
    // Idle again from here on, whatever comes of the release.
    drag_data.start_y.reset();
    if (!rect.empty()) ui.call({canvas, "delete", rect});

    const std::chrono::year_month_day date = c_.displayed_date;
    std::optional<Span> span = selected_span(drag_data.raw_start_y, start_y, canvas_y(ui, canvas, y), date);
    if (!span) return;  // a click
    book_span(*span);
}

// ---- Book a span ------------------------------------------------------------

void ManualInput::book_span(const Span& span, const std::string& search_text) {
    const std::string db_path = app_config::DB_PATH();
    if (span_overlaps(db_path, span)) {
        c_.message_box->error(".", OVERLAP_TITLE, OVERLAP_TEXT);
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
        c_.confirmations.retry(db_path);
        BookingOutcome outcome;
        {
            BusyCursor busy(c_.ui, ".");
            outcome = book(c_.make_client, booking_input(*chosen), span, db_path);
        }
        const bool again = outcome.may_retry();
        _show_outcome(outcome.box, outcome.redraw(), std::move(outcome.retry));
        if (!again) return;
        earlier = std::move(chosen);
    }
}

// ---- Delete -----------------------------------------------------------------

void ManualInput::show_context_menu(int x_root, int y_root) {
    tk::Interp& ui = c_.ui;
    std::optional<std::int64_t> id = entry_under_pointer(ui, c_.window.canvas_manual);
    if (!id) return;  // grid, labels, the current-time line
    std::optional<EntryState> state = manual_events::state(app_config::DB_PATH(), *id);
    if (!state) return;  // gone since the last redraw

    // A new menu for each right-click; the entries pass the id on as a number.
    if (ui.call_int({"winfo", "exists", CONTEXT_MENU})) ui.call({"destroy", CONTEXT_MENU});
    ui.call({"menu", CONTEXT_MENU, "-tearoff", 0, "-background", COLOR_BG, "-foreground", COLOR_FG,
             "-activebackground", COLOR_MANUAL_BLOCK, "-activeforeground", "white"});
    auto add = [&](const char* label, const std::string& command, bool enabled = true) {
        ui.call({CONTEXT_MENU, "add", "command", "-label", label, "-state", enabled ? "normal" : "disabled",
                 "-command", Obj::list({Obj::text(command), Obj::integer(*id)})});
    };
    switch (*state) {
        case EntryState::confirmed:
            add(EDIT_LABEL, edit_command);
            add(DELETE_LABEL, c_.window.delete_manual_event);
            break;
        case EntryState::deleting:  // deleting again finishes it
            add(DELETE_LABEL, c_.window.delete_manual_event);
            break;
        case EntryState::pending:  // its time-entry id is unknown: nothing to delete there
            add(CHECK_LABEL, check_command, web_page_of(c_.make_client, nullptr).has_value());
            add(REMOVE_LOCAL_LABEL, remove_local_command);
            break;
    }
    ui.call({"tk_popup", CONTEXT_MENU, x_root, y_root});
}

void ManualInput::delete_manual_event(std::int64_t event_db_id) {
    MessageBox& boxes = *c_.message_box;
    if (!boxes.ask_yes_no(".", DELETE_QUESTION_TITLE, DELETE_QUESTION_TEXT)) return;
    DeletionOutcome outcome;
    {
        BusyCursor busy(c_.ui, ".");
        outcome = delete_entry(event_db_id, app_config::DB_PATH(), c_.make_client);
    }
    if (outcome.box) boxes.error(".", outcome.box->title, outcome.box->text);
    if (outcome.redraw()) c_.redraw();
}

}  // namespace dayweave
