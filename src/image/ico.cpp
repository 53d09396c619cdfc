#include "image/ico.hpp"

#include <cstdint>
#include <stdexcept>

#include "platform/os.hpp"

namespace dayweave {
namespace {

constexpr int MAX_SIDE = 1024;  // icon files hold 256 x 256 at most

std::uint32_t u16(const std::string& b, size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// A device-independent bitmap without its file header: the colour rows and
// then the 1-bit mask (set = transparent), both bottom-up, rows padded to
// four bytes. Its header gives twice the height, colours and mask together.
RgbaImage decode_bitmap_entry(const std::string& d) {
    if (d.size() < 40) throw std::runtime_error("Bitmap-Kopf abgeschnitten");
    const std::uint32_t header = u32(d, 0);
    const auto width = static_cast<std::int32_t>(u32(d, 4));
    const auto double_height = static_cast<std::int32_t>(u32(d, 8));
    const std::uint32_t bits = u16(d, 14);
    const std::uint32_t compression = u32(d, 16);
    const std::uint32_t colors_used = u32(d, 32);
    if (header < 40 || header > d.size()) throw std::runtime_error("Bitmap-Kopf ungültig");
    if (width <= 0 || width > MAX_SIDE || double_height <= 0 || double_height > 2 * MAX_SIDE)
        throw std::runtime_error("Bildgröße ungültig");
    if (compression != 0) throw std::runtime_error("komprimierte Bitmap");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw std::runtime_error("Farbtiefe " + std::to_string(bits) + " nicht unterstützt");
    const int height = double_height / 2;
    const size_t palette_size = bits <= 8 ? (colors_used ? colors_used : 1u << bits) : 0;
    if (palette_size > 256) throw std::runtime_error("Farbtabelle ungültig");
    const size_t palette_at = header;
    const size_t colors_at = palette_at + palette_size * 4;
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t mask_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
    const size_t mask_at = colors_at + stride * static_cast<size_t>(height);
    const bool has_mask = mask_at + mask_stride * static_cast<size_t>(height) <= d.size();
    if (mask_at > d.size()) throw std::runtime_error("Bilddaten abgeschnitten");

    RgbaImage image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        const size_t row = colors_at + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &image.pixels[(static_cast<size_t>(y) * width + x) * 4];
            size_t at = 0;  // offset of a BGR(A) triple in the file
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                const auto byte = static_cast<std::uint8_t>(d[row + bit / 8]);
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= palette_size) throw std::runtime_error("Farbindex außerhalb der Farbtabelle");
                at = palette_at + index * 4;
            } else {
                at = row + static_cast<size_t>(x) * (bits / 8);
            }
            out[0] = static_cast<std::uint8_t>(d[at + 2]);
            out[1] = static_cast<std::uint8_t>(d[at + 1]);
            out[2] = static_cast<std::uint8_t>(d[at]);
            out[3] = bits == 32 ? static_cast<std::uint8_t>(d[at + 3]) : 255;
            any_alpha = any_alpha || (bits == 32 && out[3] != 0);
        }
    }
    // A 32-bit image whose alpha bytes are all zero means its mask, as the
    // images of fewer bits always do.
    if (has_mask && (bits != 32 || !any_alpha)) {
        for (int y = 0; y < height; ++y) {
            const size_t row = mask_at + static_cast<size_t>(height - 1 - y) * mask_stride;
            for (int x = 0; x < width; ++x) {
                const bool transparent = (static_cast<std::uint8_t>(d[row + x / 8]) >> (7 - x % 8)) & 1;
                image.pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return image;
}

}  // namespace

std::vector<RgbaImage> decode_ico(const std::string& bytes, const std::string& name) {
    // ICONDIR: reserved 0, type 1 (an icon), the number of entries of 16 bytes.
    if (bytes.size() < 6 || u16(bytes, 0) != 0 || u16(bytes, 2) != 1)
        throw std::runtime_error(name + ": keine Symboldatei");
    const std::uint32_t count = u16(bytes, 4);
    if (count == 0 || 6 + 16 * static_cast<size_t>(count) > bytes.size())
        throw std::runtime_error(name + ": Verzeichnis der Symboldatei ungültig");
    std::vector<RgbaImage> images;
    std::string last_error = "keine Bilder";
    for (std::uint32_t i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * static_cast<size_t>(i);
        const size_t size = u32(bytes, entry + 8), offset = u32(bytes, entry + 12);
        if (offset > bytes.size() || size > bytes.size() - offset) {
            last_error = "Bild " + std::to_string(i) + " reicht über das Dateiende";
            continue;
        }
        const std::string data = bytes.substr(offset, size);
        try {
            images.push_back(data.rfind("\x89PNG", 0) == 0 ? decode_png(data, MAX_SIDE) : decode_bitmap_entry(data));
        } catch (const std::runtime_error& e) {
            last_error = "Bild " + std::to_string(i) + ": " + e.what();
        }
    }
    if (images.empty()) throw std::runtime_error(name + ": " + last_error);
    return images;
}

std::vector<RgbaImage> read_ico(const std::string& path) {
    // Icon files hold a few hundred kilobytes; the bound keeps a link to a
    // device or a log file from filling the memory.
    return decode_ico(os::read_regular_file(path, 16 * 1024 * 1024), path);
}

}  // namespace dayweave
