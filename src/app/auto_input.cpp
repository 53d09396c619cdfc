#include "app/auto_input.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "app/booking_flow.hpp"
#include "app/dayweave_app.hpp"
#include "app/manual_input.hpp"
#include "assign/title_query.hpp"
#include "capture/sampler.hpp"
#include "common/diag.hpp"
#include "store/app_config.hpp"
#include "store/day_queries.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {
namespace {

using tk::CallContext;
using tk::Obj;

// The drag in progress on the automatic column, as ManualInput::drag_data
// is for the manual one.
struct AutoDrag {
    std::optional<double> start_y;  // snapped press; nothing while idle
    double raw_start_y = 0;
    std::string temp_rect;
    // While the pointer is above or below the visible column the view
    // scrolls that way (-1, +1) on a repeating timer.
    double pointer_y = 0;  // the last motion's window y
    int autoscroll = 0;
    tk::TimerId autoscroll_timer = 0;
};

double canvas_y(tk::Interp& ui, const std::string& canvas, double window_y) {
    return ui.call_double({canvas, "canvasy", window_y});
}

void drop_selection(tk::Interp& ui, const std::string& canvas, AutoDrag& drag) {
    drag.start_y.reset();
    ui.cancel(drag.autoscroll_timer);
    drag.autoscroll = 0;
    // After a redraw the id names nothing and this deletes nothing.
    if (!drag.temp_rect.empty()) ui.call({canvas, "delete", std::exchange(drag.temp_rect, std::string())});
}

void start_drag(DayweaveApp& app, AutoDrag& drag, double y) {
    tk::Interp& ui = *app.root;
    const std::string& canvas = app.window.canvas_auto;
    drop_selection(ui, canvas, drag);
    drag.raw_start_y = canvas_y(ui, canvas, y);
    drag.pointer_y = y;
    drag.start_y = snap_y_to_block(drag.raw_start_y);
    const int width = static_cast<int>(ui.call_int({"winfo", "width", canvas}));
    drag.temp_rect = ui.call_string({canvas, "create", "rectangle", TIME_AXIS_WIDTH, *drag.start_y, width,
                                     *drag.start_y, "-outline", "white", "-width", 2, "-dash", Obj::pair(4, 4),
                                     "-fill", ""});
}

void move_selection(DayweaveApp& app, AutoDrag& drag) {
    if (!drag.start_y || drag.temp_rect.empty()) return;
    tk::Interp& ui = *app.root;
    const std::string& canvas = app.window.canvas_auto;
    const SelectedBand band = selected_band(*drag.start_y, canvas_y(ui, canvas, drag.pointer_y));
    const int width = static_cast<int>(ui.call_int({"winfo", "width", canvas}));
    ui.call({canvas, "coords", drag.temp_rect, TIME_AXIS_WIDTH, band.top, width, band.bottom});
}

void autoscroll_step(DayweaveApp& app, const std::shared_ptr<AutoDrag>& drag) {
    drag->autoscroll_timer = 0;
    if (!drag->start_y || drag->autoscroll == 0) return;
    tk::Interp& ui = *app.root;
    // One block per step, both canvases to the same place.
    const double top = ui.call({app.window.canvas_auto, "yview"}).elements().at(0).to_double();
    const double fraction = top + drag->autoscroll * static_cast<double>(BLOCK_HEIGHT) / SCROLL_EXTENT;
    for (const std::string* canvas : {&app.window.canvas_auto, &app.window.canvas_manual})
        ui.call({*canvas, "yview", "moveto", fraction});
    move_selection(app, *drag);
    drag->autoscroll_timer = ui.after(AUTOSCROLL_INTERVAL_MS, [&app, drag] { autoscroll_step(app, drag); });
}

void drag_motion(DayweaveApp& app, const std::shared_ptr<AutoDrag>& drag, double y) {
    if (!drag->start_y) return;
    drag->pointer_y = y;
    move_selection(app, *drag);
    tk::Interp& ui = *app.root;
    const double height = static_cast<double>(ui.call_int({"winfo", "height", app.window.canvas_auto}));
    drag->autoscroll = y < 0 ? -1 : (y >= height ? 1 : 0);
    if (drag->autoscroll == 0) ui.cancel(drag->autoscroll_timer);
    else if (!ui.pending(drag->autoscroll_timer))
        drag->autoscroll_timer = ui.after(AUTOSCROLL_INTERVAL_MS, [&app, drag] { autoscroll_step(app, drag); });
}

void end_drag(DayweaveApp& app, AutoDrag& drag, double y) {
    if (!drag.start_y) return;
    tk::Interp& ui = *app.root;
    const std::string& canvas = app.window.canvas_auto;
    const double start_y = *drag.start_y;
    drop_selection(ui, canvas, drag);
    // A click (the presses of a double-click among them) selects nothing.
    std::optional<Span> span = selected_span(drag.raw_start_y, start_y, canvas_y(ui, canvas, y), app.displayed_date);
    if (span) app.manual_input->book_span(*span);
}

void book_block(DayweaveApp& app, AutoDrag& drag, double y) {
    tk::Interp& ui = *app.root;
    const std::string& canvas = app.window.canvas_auto;
    drop_selection(ui, canvas, drag);
    const std::chrono::year_month_day date = app.displayed_date;
    // The day's blocks as they are now, merged as the column draws them.
    DayReader rows(app_config::DB_PATH(), date);
    rows.open();
    const std::vector<MergedBlock> blocks = _merge_blocks(rows.activity());
    rows.close();
    const MergedBlock* block = block_at(blocks, canvas_y(ui, canvas, y));
    if (!block) return;
    app.manual_input->book_span(block_span(*block, date), block_search_text(*block));
}

}  // namespace

const MergedBlock* block_at(const std::vector<MergedBlock>& blocks, double y) {
    const MergedBlock* found = nullptr;
    for (const MergedBlock& block : blocks) {
        const int top = time_to_y(block.start_time);
        if (y >= top && y < top + block.duration * PIXELS_PER_MINUTE) found = &block;
    }
    return found;
}

Span block_span(const MergedBlock& block, std::chrono::year_month_day date) {
    using std::chrono::minutes;
    const LocalTime midnight{std::chrono::local_days{date}.time_since_epoch()};
    const LocalTime day_end = midnight + std::chrono::days{1};
    auto minutes_since_midnight = [&](LocalTime t) {
        return std::chrono::floor<minutes>(t - midnight).count();
    };
    const long long first = minutes_since_midnight(block.start_time);
    const long long last = first + block.duration;
    const long long start = first - first % BLOCK_DURATION_MINUTES;  // a block of the day: first >= 0
    const long long end = (last + BLOCK_DURATION_MINUTES - 1) / BLOCK_DURATION_MINUTES * BLOCK_DURATION_MINUTES;
    return Span{std::max(midnight, midnight + minutes{start}), std::min(day_end, midnight + minutes{end})};
}

std::string block_search_text(const MergedBlock& block) {
    if (block.app == AWAY_APP_NAME || block.title == DEFAULT_WINDOW_TITLE) return "";
    return title_query(block.title, block.app);
}

void bind_auto_input(DayweaveApp& app, MainWindow& w) {
    tk::Interp& ui = *app.root;
    auto drag = std::make_shared<AutoDrag>();
    auto bind = [&](const char* event, const char* name, std::function<void(double)> fn) {
        const std::string cmd = w.own(ui.command([name, fn = std::move(fn)](CallContext& ctx) {
            guarded(name, [&] { fn(ctx.double_arg(1)); });
        }, name));
        ui.call({"bind", w.canvas_auto, event, cmd + " %y"});
    };
    bind("<ButtonPress-1>", "auto_start_drag", [&app, drag](double y) { start_drag(app, *drag, y); });
    bind("<B1-Motion>", "auto_drag_motion", [&app, drag](double y) { drag_motion(app, drag, y); });
    bind("<ButtonRelease-1>", "auto_end_drag", [&app, drag](double y) { end_drag(app, *drag, y); });
    bind("<Double-Button-1>", "book_recorded_block", [&app, drag](double y) { book_block(app, *drag, y); });
}

}  // namespace dayweave
