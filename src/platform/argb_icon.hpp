#pragma once
// An icon as the desktops hand them to the backends: straight-alpha ARGB
// words, rows top-down (X11's _NET_WM_ICON, a drawn Win32 icon). Only the
// backends see it; the seam gives out RgbaImage.
#include <cstdint>
#include <optional>
#include <vector>

namespace dayweave {

struct Icon {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

struct IconPair {
    std::optional<Icon> large;
    std::optional<Icon> small;
};

}  // namespace dayweave
