#pragma once
// RGBA images in memory: PNG files in and out, Lanczos resampling. Used by
// the icon cache, the day view and the tray.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/rgba_image.hpp"

namespace dayweave {


void write_png(const std::string& path, const RgbaImage& image);
// Any PNG, converted to 8-bit RGBA. One wider or higher than `max_side` is
// refused from its header, before its pixels are decoded, and so is one
// whose compressed image data holds more than its header's size needs.
// The file must be a regular one of at most png_file_limit(max_side) bytes:
// a FIFO or a device is refused without waiting for it.
RgbaImage read_png(const std::string& path, int max_side = 4096);
// The same for a PNG held in memory (an entry of an icon file).
RgbaImage decode_png(const std::string& bytes, int max_side = 4096);
// The largest PNG file read_png takes for images of at most `max_side`
// pixels on either side (1 MB for 256).
std::size_t png_file_limit(int max_side);

// Separable Lanczos (a = 3) resampling with premultiplied alpha.
RgbaImage lanczos_resize(const RgbaImage& image, int width, int height);

}  // namespace dayweave
