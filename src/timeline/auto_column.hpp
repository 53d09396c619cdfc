#pragma once
// The left timeline: what the sampler recorded, merged into blocks.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/rows.hpp"
#include "tk/tk.hpp"

namespace dayweave {

class Database;

struct MergedBlock {
    std::string app;
    std::string title;
    LocalTime start_time;
    int duration = 0;  // whole minutes
    std::optional<std::string> exe_path;
};

inline constexpr std::array<const char*, 10> PALETTE = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                                       "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

// The day's records, oldest first. Throws when a stored time can't be read.
std::vector<ActivityEvent> query_activity(Database& db, LocalTime day_start, LocalTime day_end);

std::vector<MergedBlock> _merge_blocks(const std::vector<ActivityEvent>& events);
// The same, taking the names and titles over instead of copying them.
std::vector<MergedBlock> _merge_blocks(std::vector<ActivityEvent>&& events);

// Name of the 16 x 16 photo image of an application, or "" for none.
using IconLookup = std::function<std::string(const std::string& app)>;

// Draws the blocks on a canvas `width` pixels wide; colours are given per
// application in order of first appearance.
void draw_auto_column(tk::Interp& interp, const std::string& canvas, int width,
                      const std::vector<MergedBlock>& blocks, const IconLookup& icon_for);

// "0.08h": minutes as hours with two decimals.
std::string hours_text(double minutes);

}  // namespace dayweave
