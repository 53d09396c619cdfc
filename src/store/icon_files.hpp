#pragma once
// Where the icon cache keeps an application's icon. The sampler writes these
// files and the day view reads them, so both ask here.
#include <optional>
#include <string>

namespace dayweave {

// The icon file of an application, or nothing when the name can't be a file
// name inside the folder ("", ".", "..", or a name holding "/" or NUL).
std::optional<std::string> icon_path(const std::string& folder, const std::string& app_name);

}  // namespace dayweave
