#include "image/tray_image.hpp"

#include <filesystem>
#include <stdexcept>

#include "common/diag.hpp"
#include "common/fs_path.hpp"

namespace dayweave {
namespace {

constexpr int FALLBACK_SIZE = 64;
constexpr std::uint8_t BLUE[4] = {58, 134, 255, 255};
constexpr std::uint8_t WHITE[4] = {255, 255, 255, 255};

// Fills the square from (first, first) to (last, last), both corners included.
void fill_square(RgbaImage& image, int first, int last, const std::uint8_t (&rgba)[4]) {
    for (int y = first; y <= last; ++y)
        for (int x = first; x <= last; ++x)
            for (int c = 0; c < 4; ++c)
                image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + static_cast<size_t>(c)] = rgba[c];
}

}  // namespace

RgbaImage fallback_icon_image() {
    constexpr int n = FALLBACK_SIZE;
    RgbaImage image{n, n, std::vector<std::uint8_t>(static_cast<size_t>(n) * n * 4)};
    fill_square(image, 0, n - 1, BLUE);
    fill_square(image, n / 4, n * 3 / 4, WHITE);
    fill_square(image, n / 3, n * 2 / 3, BLUE);
    return image;
}

RgbaImage create_icon_image(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(fs_path(path), ec)) {
        diag("WARNUNG: '" + path + "' nicht gefunden. Ein Standard-Icon wird erstellt.");
        return fallback_icon_image();
    }
    try {
        return read_png(path);
    } catch (const std::exception& e) {
        diag("WARNUNG: '" + path + "' ist kein lesbares PNG-Bild (" + e.what() + "). Ein Standard-Icon wird erstellt.");
        return fallback_icon_image();
    }
}

}  // namespace dayweave
