#pragma once
// Application icons: one 32 x 32 RGBA PNG per application in the icons
// folder, written once by the sampler, read and shrunk to 16 x 16 for the view.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dayweave {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top-down, 4 bytes a pixel
};

// The icon file of an application, or nothing when the name can't be a file
// name inside the folder ("", ".", "..", or a name holding "/" or NUL).
std::optional<std::string> icon_path(const std::string& folder, const std::string& app_name);

void write_png(const std::string& path, const RgbaImage& image);
RgbaImage read_png(const std::string& path);  // any PNG, converted to 8-bit RGBA

// Separable Lanczos (a = 3) resampling with premultiplied alpha.
RgbaImage lanczos_resize(const RgbaImage& image, int width, int height);

// Blue, green, red, alpha bytes as the platform renders them, to RGBA.
RgbaImage from_bgra_32(const std::vector<std::uint8_t>& bgra);

// The sampler's icon step: makes sure the application's file exists, as far
// as its executable allows. Reports its own failures; never throws.
void ensure_icon(Platform& platform, const std::string& folder, const std::string& app_name,
                 const std::string& exe_path);

}  // namespace dayweave
