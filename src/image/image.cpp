#include "image/image.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dayweave {
namespace {

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    double px = M_PI * x;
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
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) fail(png, path);
}

namespace {

// The rest of a read whose header `png` holds: the size is known and checked
// before a pixel is decoded. `where` names the source in failures.
RgbaImage finish_png_read(png_image& png, const std::string& where, int max_side) {
    if (png.width == 0 || png.height == 0) fail(png, where, "Bildgröße ungültig");
    const auto limit = static_cast<png_uint_32>(std::clamp(max_side, 1, 4096));
    if (png.width > limit || png.height > limit)
        fail(png, where,
             "Bild ist " + std::to_string(png.width) + " x " + std::to_string(png.height) +
                 " Pixel groß, erlaubt sind höchstens " + std::to_string(limit) + " x " + std::to_string(limit));
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) fail(png, where);
    return image;
}

}  // namespace

RgbaImage read_png(const std::string& path, int max_side) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) fail(png, path);
    return finish_png_read(png, path, max_side);
}

RgbaImage decode_png(const std::string& bytes, int max_side) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) fail(png, "");
    return finish_png_read(png, "", max_side);
}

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

RgbaImage from_bgra_32(const std::vector<std::uint8_t>& bgra) {
    if (bgra.size() != 32 * 32 * 4) throw std::runtime_error("Symbol hat nicht 32 x 32 Pixel");
    RgbaImage image{32, 32, bgra};
    for (size_t p = 0; p < image.pixels.size(); p += 4) std::swap(image.pixels[p], image.pixels[p + 2]);
    return image;
}

}  // namespace dayweave
