#pragma once
// One task of the task service as the program passes it on: from a search hit
// to the dialog's choice, the booking and the stored row.
#include <optional>
#include <string>

#include "api/brace_format.hpp"
#include "api/json.hpp"

namespace dayweave {

struct Task {
    Json id;                             // as the service gave it; null when it gave none
    std::optional<std::string> display;  // the text shown; nothing when the service gave none
    bool operator==(const Task&) const = default;
};

// The task a search hit stands for: its "id" and its "display" as text.
// Members that are missing or null count as not given.
inline Task task_from_hit(const Json& hit) {
    Task task;
    if (!hit.is_object()) return task;
    if (auto id = hit.find("id"); id != hit.end()) task.id = *id;
    if (auto display = hit.find("display"); display != hit.end() && !display->is_null())
        task.display = plain_text(*display);
    return task;
}

}  // namespace dayweave
