#include "timeline/day_view.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "common/diag.hpp"
#include "common/fs_path.hpp"
#include "common/theme.hpp"
#include "image/image.hpp"
#include "store/icon_files.hpp"
#include "timeline/manual_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {

namespace {

// The middle of a redraw: both columns and the day total, read from the open reader.
void draw_columns(tk::Interp& interp, const DayCanvases& canvases, DayReader& rows, int wa, int wm,
                  const IconLookup& icon_for, ShownLook& shown) {
    std::vector<ActivityEvent> activity = rows.activity();
    const std::vector<ManualEvent> entries = rows.manual();
    const DayFigures figures = day_figures(rows.day(), activity, entries);
    const std::vector<MergedBlock> blocks = _merge_blocks(std::move(activity));
    if (!blocks.empty()) shown.block_colors = draw_auto_column(interp, canvases.auto_canvas, wa, blocks, icon_for);
    shown.entries = !entries.empty();
    const int linespace = static_cast<int>(interp.call_int({"font", "metrics", FONT_BOLD, "-linespace"}));
    const double total = draw_manual_column(interp, canvases.manual_canvas, wm, entries, linespace);
    interp.call({"set", canvases.total_variable, day_heading_text(total, figures)});
}

// The current-time line when `now` falls on the day, and the scroll region of
// the whole day on both canvases.
void finish_day(tk::Interp& interp, const DayCanvases& canvases, LocalTime day_start, LocalTime now, int wa, int wm,
                ShownLook& shown) {
    if (start_of_day(now) == day_start) {
        shown.now_line = true;
        const int y = time_to_y(now);
        interp.call({canvases.auto_canvas, "create", "line", 0, y, wa, y, "-fill", COLOR_NOW_LINE, "-width",
                     NOW_LINE_WIDTH, "-tags", "now_line"});
        interp.call({canvases.manual_canvas, "create", "line", 0, y, wm, y, "-fill", COLOR_NOW_LINE, "-width",
                     NOW_LINE_WIDTH, "-tags", "now_line"});
    }
    auto whole_day = [](int width) {
        return tk::Obj::list({tk::Obj::integer(0), tk::Obj::integer(0), tk::Obj::integer(width),
                              tk::Obj::integer(SCROLL_EXTENT)});
    };
    interp.call({canvases.auto_canvas, "configure", "-scrollregion", whole_day(wa)});
    interp.call({canvases.manual_canvas, "configure", "-scrollregion", whole_day(wm)});
}

// The colours and fonts of what `shown` says is on the canvases. The grid's
// own need no holding: each canvas gets its new grid while the other still
// shows its old one.
tk::HeldLook hold_look(tk::Interp& interp, const DayCanvases& canvases, const ShownLook& shown) {
    std::vector<const char*> colors, fonts;
    const bool blocks = shown.block_colors > 0;
    if (blocks || shown.entries) colors.push_back(COLOR_BLOCK_TEXT);
    if (blocks) fonts.push_back(FONT_BLOCK_TITLE);
    if (shown.entries) colors.insert(colors.end(), {COLOR_MANUAL_BLOCK, COLOR_MANUAL_BLOCK_ACTIVE});
    if (shown.now_line) colors.push_back(COLOR_NOW_LINE);
    colors.insert(colors.end(), PALETTE.begin(), PALETTE.begin() + std::min(shown.block_colors, PALETTE.size()));
    return tk::HeldLook(interp, canvases.auto_canvas, colors, fonts);
}

}  // namespace

std::string day_heading_text(double booked_minutes, const DayFigures& figures) {
    std::string text = "(" + hours_text(booked_minutes) + " von " + hours_text(figures.recorded_minutes) + ")";
    if (figures.unbooked_minutes > 0) text += " · " + hours_text(figures.unbooked_minutes) + " offen";
    return text;
}

bool draw_day(tk::Interp& interp, const DayCanvases& canvases, DayReader& rows, LocalTime now,
              const IconLookup& icon_for, ShownLook& shown) {
    const int wa = static_cast<int>(interp.call_int({"winfo", "width", canvases.auto_canvas}));
    const int wm = static_cast<int>(interp.call_int({"winfo", "width", canvases.manual_canvas}));
    if (wa < 2 || wm < 2) return false;

    const tk::HeldLook look = hold_look(interp, canvases, shown);
    shown = {};
    draw_time_axis_and_grids(interp, {{canvases.auto_canvas, wa}, {canvases.manual_canvas, wm}});
    std::exception_ptr failure;
    try {
        rows.open();
        draw_columns(interp, canvases, rows, wa, wm, icon_for, shown);
    } catch (...) {
        failure = std::current_exception();
    }
    rows.close();
    if (!rows.skipped().empty()) diag(skipped_rows_text(rows.skipped()));
    // A failed read still leaves a view that scrolls over the day and shows
    // the time; the failure itself is what the caller hears of.
    try {
        finish_day(interp, canvases, rows.day_start(), now, wa, wm, shown);
    } catch (...) {
        if (!failure) throw;  // else the first failure is the one to report
    }
    if (failure) std::rethrow_exception(failure);
    return true;
}

void scroll_canvases_to_now(tk::Interp& interp, const DayCanvases& canvases) {
    std::vector<tk::Obj> box = interp.call({canvases.auto_canvas, "bbox", "now_line"}).elements(interp.raw());
    if (box.size() < 4) return;
    double visible = static_cast<double>(interp.call_int({"winfo", "height", canvases.auto_canvas}));
    std::vector<tk::Obj> region =
        interp.call({canvases.auto_canvas, "cget", "-scrollregion"}).elements(interp.raw());
    if (region.size() < 4) return;
    double extent = region[3].to_double(interp.raw());
    if (extent <= 0) return;
    double f = std::max(0.0, (box[1].to_double(interp.raw()) - visible / 3) / extent);
    interp.call({canvases.auto_canvas, "yview", "moveto", f});
    interp.call({canvases.manual_canvas, "yview", "moveto", f});
}

std::string icon_image(tk::Interp& interp, std::map<std::string, std::string>& cache, const std::string& folder,
                       const std::string& app) {
    if (auto it = cache.find(app); it != cache.end()) return it->second;
    std::optional<std::string> path = icon_path(folder, app);
    std::error_code ec;
    if (!path || !std::filesystem::exists(fs_path(*path), ec)) return {};
    try {
        RgbaImage small = lanczos_resize(read_png(*path, MAX_ICON_FILE_SIDE), ICON_SIZE, ICON_SIZE);
        std::string image = tk::photo_from_rgba(interp, ICON_SIZE, ICON_SIZE, small.pixels.data());
        cache.emplace(app, image);
        return image;
    } catch (const std::exception& e) {
        diag(std::string("Konnte Icon nicht laden: ") + e.what());
        return {};
    }
}

}  // namespace dayweave
