#pragma once
// The program's look in one place: colours, fonts, the scale of both
// timelines, the layout numbers of the drawing, the main window and the date
// field, and the intervals of the view's timers.
#include <array>

namespace dayweave {

// ---- Window ------------------------------------------------------------

inline constexpr int WINDOW_WIDTH = 1000;
inline constexpr int WINDOW_HEIGHT = 700;

// ---- Colours -----------------------------------------------------------

inline constexpr const char* COLOR_BG = "#2e2e2e";  // window and frames
inline constexpr const char* COLOR_CANVAS_BG = "#3a3a3a";
inline constexpr const char* COLOR_FG = "#d0d0d0";  // text
inline constexpr const char* COLOR_GRID_LINE = "#4a4a4a";  // five-minute lines and block outlines
inline constexpr const char* COLOR_HOUR_LINE = "#888888";
inline constexpr const char* COLOR_MANUAL_BLOCK = "#f18557";  // entries, selection and accents
inline constexpr const char* COLOR_MANUAL_BLOCK_ACTIVE = "#f7ae67";  // the entry under the pointer
inline constexpr const char* COLOR_BUTTON = "#4a4a4a";
inline constexpr const char* COLOR_BUTTON_ACTIVE = "#5a5a5a";  // the button under the pointer
inline constexpr const char* COLOR_MINUTE_LABEL = "gray";
inline constexpr const char* COLOR_BLOCK_TEXT = "white";  // texts on blocks and entries
inline constexpr const char* COLOR_NOW_LINE = "red";
inline constexpr const char* COLOR_OTHER_MONTH = "#777777";  // calendar days outside the shown month

inline constexpr const char* COLOR_AWAY_BLOCK = "#5a5a5a";  // blocks without input: muted, apart from the palette

// One colour per application of a day, in order of first appearance.
inline constexpr std::array<const char*, 10> PALETTE = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                                       "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

// ---- Fonts, as Tk font descriptions: family, size in points, style ------

inline constexpr const char* FONT_NORMAL = "{Segoe UI} 9";
inline constexpr const char* FONT_BOLD = "{Segoe UI} 9 bold";  // labels in blocks, hour labels
inline constexpr const char* FONT_TITLE = "{Segoe UI} 12 bold";  // column headings
inline constexpr const char* FONT_HEADER = "{Segoe UI} 14 bold";  // the date field
inline constexpr const char* FONT_BLOCK_TITLE = "{Segoe UI} 8 bold";  // window titles in the automatic column
inline constexpr const char* FONT_MINUTE_LABEL = "{Segoe UI} 7";  // five-minute labels of the grid

// ---- The scale both timelines share -------------------------------------

inline constexpr int PIXELS_PER_MINUTE = 5;
inline constexpr int TIME_AXIS_WIDTH = 60;  // time labels at the left of each timeline
inline constexpr int GAP_WIDTH = 10;  // between the two timelines, half on each side
inline constexpr int Y_PADDING = 10;  // 00:00 lies this far below the canvas top
inline constexpr int SCROLL_EXTENT = 1440 * PIXELS_PER_MINUTE + 2 * Y_PADDING;  // 7220

// ---- Items of the grid and both columns -------------------------------
// x positions count from the canvas's left edge; a margin counts from its
// right edge (W − margin, W the canvas width).

inline constexpr int AXIS_LABEL_GAP = 5;  // labels end this far left of the axis, five-minute lines start as far right
inline constexpr const char* MINUTE_LINE_DASH = "2 4";  // 2 pixels drawn, 4 left out
inline constexpr int BLOCK_LEFT = 70;
inline constexpr int BLOCK_RIGHT_MARGIN = 10;
inline constexpr int TEXT_LEFT = 80;
inline constexpr int LENGTH_RIGHT_MARGIN = 20;  // the right edge of a block's length in hours
inline constexpr int TEXT_INSET = 5;  // texts start this far below a block's top; comments end as far above its bottom
inline constexpr int LABEL_MIN_HEIGHT = 15;  // a block must be higher to show its labels
inline constexpr int ICON_SIZE = 16;
inline constexpr int ICON_MIDDLE = 13;  // the icon's middle, below the block's top
inline constexpr int ICON_TITLE_SHIFT = 22;  // the title moves right by this when there is an icon
inline constexpr int TITLE_MAX_CHARACTERS = 40;
inline constexpr int COMMENT_MIN_HEIGHT = 30;  // an entry must be higher to show its comment
inline constexpr int COMMENT_GAP = 5;  // between the description's line and the comment
inline constexpr int COMMENT_RIGHT_MARGIN = 100;  // a comment wraps at W − 100
inline constexpr int NOW_LINE_WIDTH = 2;

// ---- Main window ---------------------------------------------------------

inline constexpr std::array<int, 4> NAV_PADDING = {10, 20, 10, 10};  // left, top, right, bottom
inline constexpr std::array<int, 4> MAIN_PADDING = {10, 5, 10, 10};
inline constexpr int NAV_BUTTON_PADX = 5;  // "<", ">" and "Heute"
inline constexpr int DATE_FIELD_PADX = 10;
inline constexpr int SETTINGS_BUTTON_PADX = 10;
inline constexpr int DATE_FIELD_WIDTH = 16;  // characters
inline constexpr int SETTINGS_BUTTON_WIDTH = 3;  // characters
inline constexpr int HEADING_PADY = 5;
inline constexpr int DAY_TOTAL_PADX = 5;

// ---- Date field -----------------------------------------------------------

inline constexpr int CALENDAR_BUTTON_WIDTH = 2;  // characters, the drop-down button and each day
inline constexpr int CALENDAR_TITLE_WIDTH = 16;  // characters, the month and year
inline constexpr int CALENDAR_BORDER = 1;

// ---- Timers of the view, in milliseconds -----------------------------------

inline constexpr int FIRST_DRAW_DELAY_MS = 100;
inline constexpr int FIRST_SCROLL_DELAY_MS = 500;
inline constexpr int RESIZE_REDRAW_DELAY_MS = 100;  // after the last size change
inline constexpr int REFRESH_INTERVAL_MS = 60000;  // today's view follows the clock

}  // namespace dayweave
