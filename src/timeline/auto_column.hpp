#pragma once
// The left timeline: what the sampler recorded, merged into blocks.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/rows.hpp"
#include "tk/tk.hpp"

namespace dayweave {

struct MergedBlock {
    std::string app;
    std::string title;
    LocalTime start_time;
    int duration = 0;  // whole minutes
    std::optional<std::string> exe_path;
};

// Runs of consecutive records of one window, in the order of the records.
std::vector<MergedBlock> _merge_blocks(std::vector<ActivityEvent> events);

// Name of the 16 x 16 photo image of an application, or "" for none.
using IconLookup = std::function<std::string(const std::string& app)>;

// Draws the blocks on a canvas `width` pixels wide; colours are given per
// application in order of first appearance, except that away time is grey
// and has no icon. Each application's icon is looked up once per drawing.
// Gives how many colours of the palette it used: always the first ones.
std::size_t draw_auto_column(tk::Interp& interp, const std::string& canvas, int width,
                             const std::vector<MergedBlock>& blocks, const IconLookup& icon_for);

// "0.08h": minutes as hours with two decimals.
std::string hours_text(double minutes);

}  // namespace dayweave
