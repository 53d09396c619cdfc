#include "image/ico.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/test_support.hpp"

namespace dayweave {
namespace {

void put16(std::string& b, unsigned v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>(v >> 8 & 0xff));
}
void put32(std::string& b, unsigned v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// An icon file around the given entries (each a PNG or a bitmap).
std::string icon_file(const std::vector<std::string>& entries) {
    std::string b;
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<unsigned>(entries.size()));
    size_t offset = 6 + 16 * entries.size();
    for (const std::string& e : entries) {
        b.append(4, '\0');  // width, height, colours, reserved: readers go by the image itself
        put16(b, 1);
        put16(b, 32);
        put32(b, static_cast<unsigned>(e.size()));
        put32(b, static_cast<unsigned>(offset));
        offset += e.size();
    }
    for (const std::string& e : entries) b += e;
    return b;
}

// A bitmap entry: header, palette, colour rows as given (top row first here,
// stored bottom-up), and the mask rows (1 = transparent).
std::string bitmap(int width, int height, int bits, const std::vector<unsigned>& palette,
                   const std::vector<std::string>& rows_top_down, const std::vector<std::string>& mask_top_down) {
    std::string b;
    put32(b, 40);
    put32(b, static_cast<unsigned>(width));
    put32(b, static_cast<unsigned>(2 * height));
    put16(b, 1);
    put16(b, static_cast<unsigned>(bits));
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<unsigned>(palette.size()));
    put32(b, 0);
    for (unsigned bgr0 : palette) put32(b, bgr0);
    for (auto r = rows_top_down.rbegin(); r != rows_top_down.rend(); ++r) b += *r;
    for (auto r = mask_top_down.rbegin(); r != mask_top_down.rend(); ++r) b += *r;
    return b;
}

std::vector<unsigned> pixel(const RgbaImage& image, int x, int y) {
    const auto* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

const std::string MASK_2x2_OPAQUE = std::string("\x00\x00\x00\x00", 4);

TEST(DecodeIco, ThirtyTwoBitsKeepTheirAlphaAndRowsComeTopDown) {
    // BGRA bytes, rows padded to four bytes (8 bytes a row here anyway).
    std::string top = std::string("\x00\x00\xff\xff", 4) + std::string("\x00\xff\x00\x80", 4);
    std::string bottom = std::string("\xff\x00\x00\x40", 4) + std::string("\x10\x20\x30\x00", 4);
    auto images = decode_ico(icon_file({bitmap(2, 2, 32, {}, {top, bottom}, {MASK_2x2_OPAQUE, MASK_2x2_OPAQUE})}), "t");
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].width, 2);
    ASSERT_EQ(images[0].height, 2);
    EXPECT_EQ(pixel(images[0], 0, 0), (std::vector<unsigned>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(images[0], 1, 0), (std::vector<unsigned>{0, 255, 0, 128}));
    EXPECT_EQ(pixel(images[0], 0, 1), (std::vector<unsigned>{0, 0, 255, 64}));
    EXPECT_EQ(pixel(images[0], 1, 1), (std::vector<unsigned>{0x30, 0x20, 0x10, 0}));
}

TEST(DecodeIco, PaletteImagesTakeTheirTransparencyFromTheMask) {
    // 4 bits a pixel, 3 pixels a row: two bytes of indices, padded to four.
    const std::vector<unsigned> palette = {0x000000, 0xff0000, 0x00ff00};  // black, red, green as 0x00RRGGBB words
    std::string row0("\x12\x00\x00\x00", 4), row1("\x21\x10\x00\x00", 4);
    std::string mask0("\x40\x00\x00\x00", 4), mask1("\x00\x00\x00\x00", 4);  // (1,0) transparent
    auto images = decode_ico(icon_file({bitmap(3, 2, 4, palette, {row0, row1}, {mask0, mask1})}), "t");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(pixel(images[0], 0, 0), (std::vector<unsigned>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(images[0], 1, 0), (std::vector<unsigned>{0, 255, 0, 0}));
    EXPECT_EQ(pixel(images[0], 2, 0), (std::vector<unsigned>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(images[0], 0, 1), (std::vector<unsigned>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(images[0], 1, 1), (std::vector<unsigned>{255, 0, 0, 255}));
}

TEST(DecodeIco, ThirtyTwoBitsWithoutAnyAlphaUseTheMask) {
    std::string row(8, '\x7f');
    row[3] = row[7] = 0;
    std::string mask_left("\x80\x00\x00\x00", 4);
    auto images = decode_ico(icon_file({bitmap(2, 1, 32, {}, {row}, {mask_left})}), "t");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(pixel(images[0], 0, 0)[3], 0u);
    EXPECT_EQ(pixel(images[0], 1, 0)[3], 255u);
}

TEST(DecodeIco, PngEntriesAndBrokenEntriesBesideGoodOnes) {
    std::string dir = testing::make_temp_dir("dayweave-ico");
    RgbaImage source{3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    write_png(dir + "/e.png", source);
    const std::string png = testing::read_file(dir + "/e.png");
    std::filesystem::remove_all(dir);

    auto images = decode_ico(icon_file({"kein Bild", png}), "t");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 3);
    EXPECT_EQ(images[0].pixels, source.pixels);
}

TEST(DecodeIco, RefusesWhatIsNoIconOrHoldsNothingUsable) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "kein Bild"},
        {"a cursor file", std::string("\x00\x00\x02\x00\x01\x00", 6) + std::string(16, '\0')},
        {"no entries", std::string("\x00\x00\x01\x00\x00\x00", 6)},
        {"directory cut short", std::string("\x00\x00\x01\x00\x02\x00", 6) + std::string(16, '\0')},
        {"entry beyond the end", icon_file({std::string(40, '\0')}).substr(0, 30)},
        {"bitmap without pixels", icon_file({bitmap(16, 16, 32, {}, {}, {})})},
        {"unsupported depth", icon_file({bitmap(1, 1, 16, {}, {std::string(4, '\0')}, {std::string(4, '\0')})})},
        {"index beyond the palette", icon_file({bitmap(1, 1, 8, {0}, {std::string("\x05\0\0\0", 4)},
                                                       {std::string(4, '\0')})})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(decode_ico(bytes, "t"), std::runtime_error);
    }
}

TEST(ReadIco, TheProgramsOwnIconGivesItsSizes) {
    auto images = read_ico(std::string(DAYWEAVE_SOURCE_DIR) + "/assets/icon.ico");
    ASSERT_FALSE(images.empty());
    for (const RgbaImage& image : images) {
        SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height));
        EXPECT_EQ(image.width, image.height);
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height * 4);
    }
    EXPECT_EQ(images[0].width, 32);
    EXPECT_THROW(read_ico(std::string(DAYWEAVE_SOURCE_DIR) + "/assets/missing.ico"), std::runtime_error);
}

}  // namespace
}  // namespace dayweave
