#pragma once
// The rows of the database as the program passes them around.
#include <optional>
#include <string>

#include "common/local_time.hpp"

namespace dayweave {

// Every record covers one block of the wall clock.
inline constexpr int BLOCK_DURATION_MINUTES = 5;

// One row of activity_events.
struct ActivityEvent {
    std::string app_name;
    std::string window_title;
    LocalTime start_time;
    LocalTime end_time;
    std::optional<std::string> exe_path;  // none when the sampler had none
};

}  // namespace dayweave
