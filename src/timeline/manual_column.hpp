#pragma once
// The right timeline: the entries booked on tasks, with the day's total.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/rows.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// The one tag every item of an entry carries: the prefix and the entry's id.
inline constexpr const char* MANUAL_EVENT_TAG_PREFIX = "manual_event_";
std::string manual_event_tag(std::int64_t id);

// Draws the entries; gives the day's total in minutes. `linespace` is the
// line spacing of the bold font, which places the comment.
double draw_manual_column(tk::Interp& interp, const std::string& canvas, int width,
                          const std::vector<ManualEvent>& rows, int linespace);

// What an entry the task service has not answered for shows before its
// description, drawn hatched: a booking or a deletion that was sent when the
// program ended. Nothing for a settled entry.
inline constexpr const char* PENDING_LABEL = "Buchung unbestätigt";
inline constexpr const char* DELETING_LABEL = "Löschung unbestätigt";
const char* unsettled_label(EntryState state);

// "(1.25h)"
std::string day_total_text(double minutes);

// One text item wrapped at max_width and shortened with "..." until its
// bottom is not below max_bottom_y. Gives the item's id, or nothing when the
// canvas reports no box for it (the item is then deleted).
std::optional<long long> draw_wrapped_and_truncated_text(tk::Interp& interp, const std::string& canvas, double x,
                                                         double y, const std::string& text, double max_width,
                                                         double max_bottom_y, const std::vector<tk::Obj>& options);

}  // namespace dayweave
