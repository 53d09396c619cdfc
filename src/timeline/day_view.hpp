#pragma once
// Drawing one whole day on both canvases, and scrolling them to the current time.
#include <map>
#include <string>

#include "common/local_time.hpp"
#include "store/day_queries.hpp"
#include "store/week_queries.hpp"
#include "timeline/auto_column.hpp"
#include "tk/tk.hpp"

namespace dayweave {

struct DayCanvases {
    std::string auto_canvas;
    std::string manual_canvas;
    std::string total_variable;  // the day total's text variable
};

// What a drawing put on the canvases besides their grids. The next redraw
// clears both canvases before it draws either column again; it holds the
// colours and fonts of what is shown meanwhile, so that they do not go back
// to the X server only to be asked for again, and a day without blocks or
// entries does not make them only to give them back.
struct ShownLook {
    std::size_t block_colors = 0;  // the blocks' colours: the first ones of the palette
    bool entries = false;
    bool now_line = false;
};

// Clears and redraws both canvases for the day of `rows`: the grid on both,
// then, on the one connection `rows` opens, the records and the entries with
// the heading; the current-time line when `now` falls on the day, and the
// scroll region. Gives false, drawing nothing, while a canvas is not laid out
// yet. Rows without readable times are skipped with one diagnostic line. A
// database failure propagates after the line and the scroll region are set;
// what was drawn before it stays. `shown` says what the canvases show now
// and is updated to what this drawing shows.
bool draw_day(tk::Interp& interp, const DayCanvases& canvases, DayReader& rows, LocalTime now,
              const IconLookup& icon_for, ShownLook& shown);

// The manual column's heading beside its title: what is booked of what was
// recorded (away time apart), then what of the recorded time no entry covers
// yet, left out when nothing is open: "(6.25h von 7.50h) · 1.25h offen".
std::string day_heading_text(double booked_minutes, const DayFigures& figures);

// Puts the current-time line one third down the visible height, when there is one.
void scroll_canvases_to_now(tk::Interp& interp, const DayCanvases& canvases);

// The 16 x 16 photo image of an application from its icon file, cached in
// `cache` (application name to image name) once loaded. "" when there is no
// file; a failure to load is printed and not cached.
std::string icon_image(tk::Interp& interp, std::map<std::string, std::string>& cache, const std::string& folder,
                       const std::string& app);

}  // namespace dayweave
