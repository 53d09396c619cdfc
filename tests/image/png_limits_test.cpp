// What the PNG reader takes from files it can't trust: the icons folder and
// the working directory hold whatever someone put there.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "image/image.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

void put32(std::string& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift & 0xff));
}

void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

std::string deflated(const std::string& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        static_cast<uLong>(raw.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

struct Header {
    std::uint32_t width, height;
    unsigned bit_depth, color_type;
    bool interlaced;
};

// A PNG of `header` whose image data is `raw` (filter bytes included), cut
// into IDAT chunks of `piece` bytes.
std::string png_file(const Header& h, const std::string& raw, std::size_t piece = 1 << 20) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put32(ihdr, h.width);
    put32(ihdr, h.height);
    ihdr += {static_cast<char>(h.bit_depth), static_cast<char>(h.color_type), 0, 0, static_cast<char>(h.interlaced)};
    chunk(png, "IHDR", ihdr);
    if (h.color_type == 3) chunk(png, "PLTE", std::string(3 * 16, '\x40'));
    const std::string data = deflated(raw);
    for (std::size_t at = 0; at < data.size(); at += piece) chunk(png, "IDAT", data.substr(at, piece));
    chunk(png, "IEND", "");
    return png;
}

// The image data a header needs, counted pixel by pixel: each row of each
// pass (the whole image without interlacing) is a filter byte and its
// pixels' bits rounded up to bytes.
std::size_t counted_need(const Header& h) {
    const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
    const std::size_t bits = channels[h.color_type] * h.bit_depth;
    struct Pass {
        unsigned x0, dx, y0, dy;
    };
    std::vector<Pass> passes = {{0, 1, 0, 1}};
    if (h.interlaced)
        passes = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
    std::size_t total = 0;
    for (const Pass& p : passes) {
        std::size_t columns = 0, rows = 0;
        for (std::uint32_t x = p.x0; x < h.width; x += p.dx) ++columns;
        for (std::uint32_t y = p.y0; y < h.height; y += p.dy) ++rows;
        if (columns && rows) total += rows * (1 + (columns * bits + 7) / 8);
    }
    return total;
}

const std::vector<Header> HEADERS = {
    {32, 32, 8, 6, false}, {32, 32, 8, 6, true}, {1, 1, 1, 0, true},  {5, 3, 16, 2, true},
    {17, 9, 4, 3, false},  {7, 13, 2, 0, true},  {3, 11, 16, 4, false}, {256, 256, 16, 6, true},
};

std::string describe(const Header& h) {
    return std::to_string(h.width) + "x" + std::to_string(h.height) + " depth " + std::to_string(h.bit_depth) +
           " type " + std::to_string(h.color_type) + (h.interlaced ? " interlaced" : "");
}

// Every kind of image decodes with exactly the data it needs, also in many
// small chunks; one byte more in the data stream is refused before decoding.
TEST(PngLimits, DataStreamsLongerThanTheImageNeedsAreRefused) {
    for (const Header& h : HEADERS) {
        SCOPED_TRACE(describe(h));
        const std::size_t need = counted_need(h);
        for (std::size_t piece : {std::size_t{1} << 20, std::size_t{7}}) {
            RgbaImage image = decode_png(png_file(h, std::string(need, '\0'), piece), 256);
            EXPECT_EQ(image.width, static_cast<int>(h.width));
            EXPECT_EQ(image.height, static_cast<int>(h.height));
        }
        try {
            decode_png(png_file(h, std::string(need + 1, '\0')), 256);
            ADD_FAILURE() << "decoded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Bilddaten sind größer, als ein Bild dieser Größe braucht (" +
                                                 std::to_string(need) + " Bytes)");
        }
    }
}

// A few kilobytes that unpack to 64 MB behind a 32 x 32 header: refused
// without unpacking them, from a file as from memory.
TEST(PngLimits, ACompressionBombIsRefusedAtOnce) {
    const std::string bomb = png_file({32, 32, 8, 6, false}, std::string(64 << 20, '\0'));
    ASSERT_LT(bomb.size(), 128u * 1024);
    const std::string dir = testing::make_temp_dir("dayweave-png");
    testing::write_file(dir + "/bomb.png", bomb);
    auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(decode_png(bomb, 256), std::runtime_error);
    try {
        read_png(dir + "/bomb.png", 256);
        ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir + "/bomb.png: Bilddaten sind größer", 0), 0u) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    fs::remove_all(dir);
}

// A FIFO can't hold the caller until a writer comes, and a file larger than
// any image of the allowed size is refused from its size.
TEST(PngLimits, OnlyRegularFilesOfAnImagesSizeAreRead) {
    const std::string dir = testing::make_temp_dir("dayweave-png");
    const std::string fifo = dir + "/fifo.png";
    testing::make_special_file(fifo);
    auto reading = std::async(std::launch::async, [&]() -> std::string {
        try {
            read_png(fifo, 256);
            return "decoded";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the blocked open go, so the test ends and reports.
        testing::release_special_file(fifo);
        ADD_FAILURE() << "read_png waited for a writer of the FIFO";
    }
    EXPECT_EQ(reading.get(), fifo + ": keine reguläre Datei");

    EXPECT_EQ(png_file_limit(256), 1024u * 1024);
    EXPECT_EQ(png_file_limit(32), 1024u * 1024);
    EXPECT_GT(png_file_limit(4096), std::size_t{4096} * 4096 * 8);
    const std::string large = dir + "/large.png";
    std::string bytes = png_file({32, 32, 8, 6, false}, std::string(counted_need({32, 32, 8, 6, false}), '\0'));
    testing::write_file(large, bytes + std::string(png_file_limit(256) + 1 - bytes.size(), '\0'));
    try {
        read_png(large, 256);
        ADD_FAILURE() << "decoded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), large + ": größer als 1 MB");
    }
    testing::write_file(large, bytes + std::string(png_file_limit(256) - bytes.size(), '\0'));
    EXPECT_EQ(read_png(large, 256).width, 32);  // what follows IEND is not read
    fs::remove_all(dir);
}

}  // namespace
}  // namespace dayweave
