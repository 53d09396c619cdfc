#pragma once
// The tray's picture: "icon.png" as it is, or a drawn stand-in when the file
// is missing or is not a readable PNG.
#include <string>

#include "image/image.hpp"

namespace dayweave {

// Reads `path` (by default "icon.png" in the working directory). A missing or
// unreadable file prints one warning line and gives fallback_icon_image().
RgbaImage create_icon_image(const std::string& path = "icon.png");

// 64 x 64: blue, a white square from 16 to 48 and a blue one from 21 to 42,
// corners included.
RgbaImage fallback_icon_image();

}  // namespace dayweave
