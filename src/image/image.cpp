#include "image/image.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

#include "platform/os.hpp"

namespace dayweave {
namespace {

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// One pass along one axis: `count` lines of `in_len` samples, 4 channels.
std::vector<double> resample_axis(const std::vector<double>& in, int in_len, int out_len, int lines, bool along_x) {
    std::vector<double> out(static_cast<size_t>(out_len) * lines * 4, 0.0);
    double scale = static_cast<double>(in_len) / out_len;
    double filter_scale = std::max(scale, 1.0);
    double support = 3.0 * filter_scale;
    for (int o = 0; o < out_len; ++o) {
        double center = (o + 0.5) * scale;
        int first = std::max(0, static_cast<int>(std::floor(center - support)));
        int last = std::min(in_len - 1, static_cast<int>(std::ceil(center + support)));
        std::vector<double> weights;
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            double w = lanczos3((i + 0.5 - center) / filter_scale);
            weights.push_back(w);
            sum += w;
        }
        for (double& w : weights) w /= sum;
        for (int line = 0; line < lines; ++line) {
            for (int c = 0; c < 4; ++c) {
                double acc = 0;
                for (int i = first; i <= last; ++i) {
                    size_t idx = along_x ? (static_cast<size_t>(line) * in_len + i) * 4 + c
                                         : (static_cast<size_t>(i) * lines + line) * 4 + c;
                    acc += weights[static_cast<size_t>(i - first)] * in[idx];
                }
                size_t o_idx = along_x ? (static_cast<size_t>(line) * out_len + o) * 4 + c
                                       : (static_cast<size_t>(o) * lines + line) * 4 + c;
                out[o_idx] = acc;
            }
        }
    }
    return out;
}

std::string located(const std::string& where, const std::string& message) {
    return where.empty() ? message : where + ": " + message;
}

// `message` with `where` (the file, or nothing for bytes in memory) before
// it; `png` is freed.
[[noreturn]] void fail(png_image& png, const std::string& where, const std::string& message) {
    png_image_free(&png);
    throw std::runtime_error(located(where, message));
}

// As above, with libpng's own message for what failed.
[[noreturn]] void fail(png_image& png, const std::string& where) { fail(png, where, png.message); }

}  // namespace

// libpng's simplified API: errors come back as values, not as longjmp or
// exceptions through C frames.
void write_png(const std::string& path, const RgbaImage& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    // Encoded in memory and written through the OS layer: libpng would open
    // the file by a narrow name, which Windows reads in its code page.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) fail(png, path);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) fail(png, path);
    png_image_free(&png);
    bytes.resize(size);
    os::write_file(path, bytes);
}

namespace {

constexpr int MAX_SIDE = 4096;

int side_limit(int max_side) { return std::clamp(max_side, 1, MAX_SIDE); }

std::uint32_t big_endian_32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Bytes of filtered image data (a filter byte before every row of every
// interlace pass) that an image of this header holds: what a faithful
// encoder compresses, and all a decoder needs.
std::uint64_t image_data_bytes(std::uint64_t width, std::uint64_t height, unsigned bit_depth, unsigned color_type,
                               bool interlaced) {
    const unsigned channels = color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1;
    const std::uint64_t bits = static_cast<std::uint64_t>(channels) * bit_depth;
    auto pass = [&](std::uint64_t w, std::uint64_t h) { return w && h ? h * ((w * bits + 7) / 8 + 1) : 0; };
    if (!interlaced) return pass(width, height);
    // Adam7: first column, column step, first row, row step of each pass.
    static constexpr unsigned PASSES[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                              {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    std::uint64_t total = 0;
    for (const auto& p : PASSES)
        total += pass(width > p[0] ? (width - p[0] + p[1] - 1) / p[1] : 0,
                      height > p[2] ? (height - p[2] + p[3] - 1) / p[3] : 0);
    return total;
}

// Why the image data of `bytes` must not be decoded, or nothing. libpng
// inflates every byte of the data stream, also past the rows it needs (a
// few kilobytes can unpack to gigabytes), so the stream is unpacked here
// first, stopping as soon as it holds more than its header's image needs.
// Whatever else is wrong with the file is left to libpng to report.
std::optional<std::string> excess_image_data(const std::string& bytes) {
    constexpr std::size_t SIGNATURE = 8;
    if (bytes.size() < SIGNATURE + 8 + 13 || bytes.compare(SIGNATURE + 4, 4, "IHDR") != 0) return std::nullopt;
    const std::size_t ihdr = SIGNATURE + 8;
    const std::uint64_t need = image_data_bytes(
        big_endian_32(bytes, ihdr), big_endian_32(bytes, ihdr + 4), static_cast<unsigned char>(bytes[ihdr + 8]),
        static_cast<unsigned char>(bytes[ihdr + 9]), bytes[ihdr + 12] != 0);

    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    unsigned char scratch[16384];
    std::uint64_t unpacked = 0;
    bool ended = false, too_long = false;
    for (std::size_t at = SIGNATURE; !ended && !too_long && at + 12 <= bytes.size();) {
        const std::uint32_t length = big_endian_32(bytes, at);
        if (length > bytes.size() - at - 12) break;  // cut off: libpng says so
        if (bytes.compare(at + 4, 4, "IEND") == 0) break;
        if (bytes.compare(at + 4, 4, "IDAT") == 0) {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at + 8));
            z.avail_in = length;
            while (z.avail_in > 0 && !ended && !too_long) {
                z.next_out = scratch;
                z.avail_out = sizeof scratch;
                const int rc = inflate(&z, Z_NO_FLUSH);
                unpacked += sizeof scratch - z.avail_out;
                too_long = unpacked > need;
                // The end, or a damaged stream that libpng will report.
                ended = rc != Z_OK;
            }
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    inflateEnd(&z);
    if (!too_long) return std::nullopt;
    return "Bilddaten sind größer, als ein Bild dieser Größe braucht (" + std::to_string(need) + " Bytes)";
}

// The rest of a read whose header `png` holds: the size is known and checked
// before a pixel is decoded. `where` names the source in failures.
RgbaImage finish_png_read(png_image& png, const std::string& bytes, const std::string& where, int max_side) {
    if (png.width == 0 || png.height == 0) fail(png, where, "Bildgröße ungültig");
    const auto limit = static_cast<png_uint_32>(side_limit(max_side));
    if (png.width > limit || png.height > limit)
        fail(png, where,
             "Bild ist " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                 " Pixel groß, erlaubt sind höchstens " + std::to_string(limit) + " x " + std::to_string(limit));
    if (std::optional<std::string> excess = excess_image_data(bytes)) fail(png, where, *excess);
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) fail(png, where);
    return image;
}

RgbaImage decode_png_from(const std::string& bytes, const std::string& where, int max_side) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) fail(png, where);
    return finish_png_read(png, bytes, where, max_side);
}

}  // namespace

std::size_t png_file_limit(int max_side) {
    // Room for the image data of the largest image allowed, stored without
    // compression at 16 bits a channel, an eighth more for the framing, and
    // 64 KiB for the header and its companions; in whole megabytes.
    const auto side = static_cast<std::uint64_t>(side_limit(max_side));
    const std::uint64_t data = image_data_bytes(side, side, 16, 6, false);
    const std::uint64_t mb = 1024 * 1024;
    return static_cast<std::size_t>((data + data / 8 + 64 * 1024 + mb - 1) / mb * mb);
}

RgbaImage read_png(const std::string& path, int max_side) {
    // Read whole and checked first: a FIFO or a device can't block the
    // caller, nor a file of gigabytes fill its memory.
    return decode_png_from(os::read_regular_file(path, png_file_limit(max_side)), path, max_side);
}

RgbaImage decode_png(const std::string& bytes, int max_side) { return decode_png_from(bytes, "", max_side); }

RgbaImage lanczos_resize(const RgbaImage& image, int width, int height) {
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0)
        throw std::runtime_error("Bildgröße ungültig");
    std::vector<double> data(image.pixels.size());
    for (size_t p = 0; p < image.pixels.size(); p += 4) {
        double a = image.pixels[p + 3] / 255.0;
        for (int c = 0; c < 3; ++c) data[p + static_cast<size_t>(c)] = image.pixels[p + static_cast<size_t>(c)] * a;
        data[p + 3] = image.pixels[p + 3];
    }
    std::vector<double> rows = resample_axis(data, image.width, width, image.height, true);
    std::vector<double> out = resample_axis(rows, image.height, height, width, false);
    RgbaImage result{width, height, std::vector<std::uint8_t>(out.size())};
    auto clamp = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    for (size_t p = 0; p < out.size(); p += 4) {
        double a = std::clamp(out[p + 3], 0.0, 255.0);
        for (int c = 0; c < 3; ++c)
            result.pixels[p + static_cast<size_t>(c)] = a > 0 ? clamp(out[p + static_cast<size_t>(c)] * 255.0 / a) : 0;
        result.pixels[p + 3] = clamp(a);
    }
    return result;
}

}  // namespace dayweave
