#include "timeline/day_view.hpp"

#include <exception>
#include <filesystem>
#include <future>
#include <sstream>

#include "common/background.hpp"
#include "common/diag.hpp"
#include "image/image.hpp"
#include "store/database.hpp"
#include "store/icon_files.hpp"
#include "timeline/manual_column.hpp"
#include "timeline/time_grid.hpp"

namespace dayweave {

namespace {

// The day's rows, the records already merged into blocks, and how reading
// each column's rows ended.
struct DayRows {
    std::vector<MergedBlock> blocks;
    std::exception_ptr activity_failure;
    std::vector<ManualRow> manual;
    std::exception_ptr manual_failure;
};

// One connection, opened and closed here: both columns from one state of
// the file, under one shared lock. A failed read ends the reading, so the
// manual rows are not read after the records failed.
DayRows read_day(const std::string& db_path, LocalTime day_start, LocalTime day_end) {
    DayRows rows;
    Database db(db_path);
    ReadSnapshot snapshot(db);
    try {
        rows.blocks = _merge_blocks(query_activity(db, day_start, day_end));
    } catch (...) {
        rows.activity_failure = std::current_exception();
        return rows;
    }
    try {
        rows.manual = query_manual(db, day_start, day_end);
    } catch (...) {
        rows.manual_failure = std::current_exception();
    }
    return rows;
}

}  // namespace

bool draw_day(tk::Interp& interp, const DayCanvases& canvases, std::chrono::year_month_day day, LocalTime now,
              const std::string& db_path, const IconLookup& icon_for) {
    int wa = static_cast<int>(interp.call_int({"winfo", "width", canvases.auto_canvas}));
    int wm = static_cast<int>(interp.call_int({"winfo", "width", canvases.manual_canvas}));
    if (wa < 2 || wm < 2) return false;

    LocalTime day_start{std::chrono::local_days{day}.time_since_epoch()};
    LocalTime day_end = day_start + std::chrono::days{1};
    // The rows don't depend on the grid and the grid doesn't need them: the
    // helper thread reads and merges them meanwhile, touching no Tk. A
    // failure shows where the drawing would have met it, after the grid.
    std::future<DayRows> reading =
        Background::shared().run([db_path, day_start, day_end] { return read_day(db_path, day_start, day_end); });
    _draw_time_axis_and_grid(interp, canvases.auto_canvas, wa);
    _draw_time_axis_and_grid(interp, canvases.manual_canvas, wm);
    DayRows rows = reading.get();
    if (rows.activity_failure) std::rethrow_exception(rows.activity_failure);
    if (!rows.blocks.empty()) draw_auto_column(interp, canvases.auto_canvas, wa, rows.blocks, icon_for);
    if (rows.manual_failure) std::rethrow_exception(rows.manual_failure);
    int linespace = static_cast<int>(interp.call_int({"font", "metrics", FONT_BOLD(), "-linespace"}));
    double total = draw_manual_column(interp, canvases.manual_canvas, wm, rows.manual, linespace);
    interp.call({"set", canvases.total_variable, day_total_text(total)});
    if (start_of_day(now) == day_start) {
        int y = time_to_y(now);
        interp.call({canvases.auto_canvas, "create", "line", 0, y, wa, y, "-fill", "red", "-width", 2, "-tags", "now_line"});
        interp.call({canvases.manual_canvas, "create", "line", 0, y, wm, y, "-fill", "red", "-width", 2, "-tags",
                     "now_line"});
    }
    interp.call({canvases.auto_canvas, "configure", "-scrollregion",
                 tk::Obj::list({tk::Obj::integer(0), tk::Obj::integer(0), tk::Obj::integer(wa), tk::Obj::integer(SCROLL_EXTENT)})});
    interp.call({canvases.manual_canvas, "configure", "-scrollregion",
                 tk::Obj::list({tk::Obj::integer(0), tk::Obj::integer(0), tk::Obj::integer(wm), tk::Obj::integer(SCROLL_EXTENT)})});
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
    if (!path || !std::filesystem::exists(*path, ec)) return {};
    try {
        RgbaImage small = lanczos_resize(read_png(*path, MAX_ICON_FILE_SIDE), 16, 16);
        std::string image = interp.call_string({"image", "create", "photo", "-width", 16, "-height", 16});
        try {
            tk::put_photo_rgba(interp, image, 16, 16, small.pixels.data());
        } catch (...) {
            interp.call({"image", "delete", image});
            throw;
        }
        cache.emplace(app, image);
        return image;
    } catch (const std::exception& e) {
        diag(std::string("Konnte Icon nicht laden: ") + e.what());
        return {};
    }
}

}  // namespace dayweave
