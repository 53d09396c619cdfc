#pragma once
// The program's one picture in memory: an application's icon as the desktop
// backend hands it over, a PNG file's pixels, the tray's icon. Each backend
// converts to and from its desktop's own pixel order itself.
#include <cstdint>
#include <vector>

namespace dayweave {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top-down, red, green, blue, alpha a pixel, straight alpha
};

}  // namespace dayweave
