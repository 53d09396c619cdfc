#pragma once
// The automatic column's pointer input: a double-click on a recorded block
// books that block's span, a drag selects a span as on the manual column;
// both go through ManualInput::book_span.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "assign/entry_creation.hpp"
#include "timeline/auto_column.hpp"

namespace dayweave {

class DayweaveApp;
struct MainWindow;

// Binds press, motion, release and the double-click of the automatic canvas;
// the callbacks join w's. GUI thread.
void bind_auto_input(DayweaveApp& app, MainWindow& w);

// The block drawn at canvas position y: the last drawn of those covering it,
// or nothing.
const MergedBlock* block_at(const std::vector<MergedBlock>& blocks, double canvas_y);

// A block's time in whole five-minute blocks of `date`: its start rounded
// down, its end up, and no later than the day's end.
Span block_span(const MergedBlock& block, std::chrono::year_month_day date);

// What the dialog searches for when a block is booked: the telling part of
// its title; nothing for the sampler's placeholders of no window and absence.
std::string block_search_text(const MergedBlock& block);

}  // namespace dayweave
