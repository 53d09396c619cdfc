#pragma once
// Where the icon cache keeps an application's icon. The sampler writes these
// files and the day view reads them, so both ask here.
#include <optional>
#include <string>

namespace dayweave {

// The cache writes 32 x 32 files; a reader refuses anything larger than this
// on either side before decoding it, so a stray huge file costs nothing.
inline constexpr int MAX_ICON_FILE_SIDE = 256;

// The icon file of an application, or nothing when the name can't be a file
// name inside the folder ("", ".", "..", or a name holding "/" or NUL).
std::optional<std::string> icon_path(const std::string& folder, const std::string& app_name);

}  // namespace dayweave
