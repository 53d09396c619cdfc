#include "timeline/week_view.hpp"

#include <algorithm>
#include <cstdio>

#include "common/theme.hpp"
#include "timeline/auto_column.hpp"

namespace dayweave {
namespace {

constexpr int WEEK_TOP = 20;          // the title's top
constexpr int WEEK_LABEL_LEFT = 20;
constexpr int WEEK_BAR_HEIGHT = 14;
constexpr int WEEK_BAR_GAP = 4;
constexpr int WEEK_FIGURE_WIDTH = 140;  // room right of the longest bar for its figure
constexpr int WEEK_MIN_SCALE_MINUTES = 8 * 60;  // a short week does not fill the width with one hour

constexpr std::array<const char*, 7> WEEKDAY_SHORT = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

std::string day_month(const std::chrono::year_month_day& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u.", unsigned(d.day()), unsigned(d.month()));
    return text;
}

struct Totals {
    int recorded = 0, booked = 0, unbooked = 0;
};

Totals totals_of(const std::array<DayFigures, 7>& week) {
    Totals t;
    for (const DayFigures& d : week) {
        t.recorded += d.recorded_minutes;
        t.booked += d.booked_minutes;
        t.unbooked += d.unbooked_minutes;
    }
    return t;
}

}  // namespace

std::string week_day_tag(int index) { return WEEK_DAY_TAG_PREFIX + std::to_string(index); }

std::string week_title(const std::array<DayFigures, 7>& week) {
    const auto& last = week.back().date;
    return "Woche " + std::to_string(iso_week_of(week.front().date).number) + " · " + day_month(week.front().date) +
           " – " + day_month(last) + std::to_string(int(last.year()));
}

std::string week_totals_text(const std::array<DayFigures, 7>& week) {
    const Totals t = totals_of(week);
    return "Erfasst " + hours_text(t.recorded) + " · Gebucht " + hours_text(t.booked) + " · Offen " +
           hours_text(t.unbooked);
}

bool draw_week(tk::Interp& interp, const std::string& canvas, const std::array<DayFigures, 7>& week) {
    const int width = static_cast<int>(interp.call_int({"winfo", "width", canvas}));
    if (width < 2) return false;
    const tk::Obj c = tk::Obj::text(canvas);
    interp.call({c, "delete", "all"});
    interp.call({c, "create", "text", WEEK_LABEL_LEFT, WEEK_TOP, "-anchor", "nw", "-text", week_title(week), "-font",
                 FONT_TITLE, "-fill", COLOR_FG});
    interp.call({c, "create", "text", WEEK_LABEL_LEFT, WEEK_TOP + 30, "-anchor", "nw", "-text",
                 week_totals_text(week), "-font", FONT_BOLD, "-fill", COLOR_FG});

    int scale = WEEK_MIN_SCALE_MINUTES;
    for (const DayFigures& d : week) scale = std::max({scale, d.recorded_minutes, d.booked_minutes});
    const int room = std::max(1, width - WEEK_BAR_LEFT - WEEK_FIGURE_WIDTH);

    for (int i = 0; i < 7; ++i) {
        const DayFigures& d = week[i];
        const int top = WEEK_ROWS_TOP + i * WEEK_ROW_HEIGHT;
        const tk::Obj tags = tk::Obj::list({tk::Obj::text(WEEK_DAY_TAG), tk::Obj::text(week_day_tag(i))});
        // A band under the whole row takes the click wherever it lands.
        interp.call({c, "create", "rectangle", 0, top, width, top + WEEK_ROW_HEIGHT - 1, "-fill", COLOR_CANVAS_BG,
                     "-outline", COLOR_GRID_LINE, "-activefill", COLOR_BUTTON, "-tags", tags});
        interp.call({c, "create", "text", WEEK_LABEL_LEFT, top + WEEK_ROW_HEIGHT / 2, "-anchor", "w", "-text",
                     std::string(WEEKDAY_SHORT[i]) + " " + day_month(d.date), "-font", FONT_BOLD, "-fill", COLOR_FG,
                     "-tags", tags});
        struct Bar {
            int minutes;
            const char* color;
            const char* name;
        };
        const Bar bars[] = {{d.recorded_minutes, COLOR_RECORDED_BAR, "erfasst"},
                            {d.booked_minutes, COLOR_MANUAL_BLOCK, "gebucht"},
                            {d.unbooked_minutes, COLOR_UNBOOKED_BAR, "offen"}};
        int y = top + (WEEK_ROW_HEIGHT - 3 * WEEK_BAR_HEIGHT - 2 * WEEK_BAR_GAP) / 2;
        for (const Bar& bar : bars) {
            const int length = static_cast<int>(static_cast<long long>(bar.minutes) * room / scale);
            if (length > 0)
                interp.call({c, "create", "rectangle", WEEK_BAR_LEFT, y, WEEK_BAR_LEFT + length, y + WEEK_BAR_HEIGHT,
                             "-fill", bar.color, "-outline", "", "-tags", tags});
            interp.call({c, "create", "text", WEEK_BAR_LEFT + length + 6, y + WEEK_BAR_HEIGHT / 2, "-anchor", "w",
                         "-text", hours_text(bar.minutes) + " " + bar.name, "-font", FONT_NORMAL, "-fill", COLOR_FG,
                         "-tags", tags});
            y += WEEK_BAR_HEIGHT + WEEK_BAR_GAP;
        }
    }
    interp.call({c, "configure", "-scrollregion",
                 tk::Obj::list({tk::Obj::integer(0), tk::Obj::integer(0), tk::Obj::integer(width),
                                tk::Obj::integer(WEEK_ROWS_TOP + 7 * WEEK_ROW_HEIGHT + WEEK_TOP)})});
    return true;
}

std::optional<int> week_day_at(tk::Interp& interp, const std::string& canvas, double x, double y) {
    const double cx = interp.call_double({canvas, "canvasx", x});
    const double cy = interp.call_double({canvas, "canvasy", y});
    const std::string prefix = WEEK_DAY_TAG_PREFIX;
    std::optional<int> day;
    // The topmost item there decides; every item of a row carries the row's tag.
    for (const tk::Obj& id : interp.call({canvas, "find", "overlapping", cx, cy, cx, cy}).elements(interp.raw()))
        for (const tk::Obj& tag : interp.call({canvas, "gettags", id}).elements(interp.raw())) {
            const std::string t = tag.str();
            if (t.size() == prefix.size() + 1 && t.compare(0, prefix.size(), prefix) == 0 && t.back() >= '0' &&
                t.back() <= '6')
                day = t.back() - '0';
        }
    return day;
}

}  // namespace dayweave
