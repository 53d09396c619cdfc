#pragma once
// Where the icon cache keeps an application's icon. The sampler writes these
// files and the day view reads them, so both ask here.
#include <cstddef>
#include <optional>
#include <string>

namespace dayweave {

// The cache writes 32 x 32 files; a reader refuses anything larger than this
// on either side before decoding it, so a stray huge file costs nothing.
inline constexpr int MAX_ICON_FILE_SIDE = 256;

// Bytes of an app name an icon file name keeps; a longer one is cut (and
// marked as changed), so that the file's path stays within what every system
// takes.
inline constexpr std::size_t MAX_ICON_NAME_BYTES = 100;

// The file name of an application's icon, the same on every system: the
// name plus ".png" when it is a file name everywhere, else its readable part
// (each unsafe character, run of dots, trailing dot or blank and byte that
// is not UTF-8 made "_", a Windows device name such as "CON" or "nul.txt"
// led by "_", a long name cut) with "-" and 8 hex digits of a hash of the
// whole name, so that two names never share a file. App names come from
// window titles, so anything may be in them. Nothing for a name that can't
// be one at all ("", "." or "..").
std::optional<std::string> icon_file_name(const std::string& app_name);

// The icon file of an application in `folder`, or nothing as above.
std::optional<std::string> icon_path(const std::string& folder, const std::string& app_name);

}  // namespace dayweave
