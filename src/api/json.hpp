#pragma once
// The one JSON type of the task-service client: members keep the order of
// the file and integers their exact value.
#include <nlohmann/json.hpp>

namespace dayweave {

using Json = nlohmann::ordered_json;

}  // namespace dayweave
