// Writing PNG files: encoded in memory and written through the OS layer, so
// a name reaches the system as UTF-8 and a file is replaced whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "common/fs_path.hpp"
#include "image/image.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

RgbaImage solid(int side, std::uint8_t value) {
    return RgbaImage{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, value)};
}

TEST(PngFile, WritesAndReadsBackUnderAUtf8NameAndReplacesAFileWhole) {
    const std::string dir = testing::make_temp_dir("dayweave-png");
    const std::string path = dir + "/Grüße ß.png";
    // A longer file first: what stays of it would spoil the smaller one.
    testing::write_file(path, std::string(100000, 'x'));
    const RgbaImage image = solid(3, 77);
    write_png(path, image);
    const RgbaImage back = read_png(path);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_LT(fs::file_size(fs_path(path)), 1000u);
    EXPECT_EQ(testing::read_file(path).substr(1, 3), "PNG");
    fs::remove_all(fs_path(dir));
}

TEST(PngFile, AFileThatCanNotBeWrittenFailsNamingItAndLeavesNothing) {
    const std::string dir = testing::make_temp_dir("dayweave-png");
    const std::string path = dir + "/fehlt/bild.png";
    try {
        write_png(path, solid(2, 1));
        FAIL() << "nothing thrown";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(fs_path(dir + "/fehlt")));
    // An image libpng refuses fails before any file is made.
    EXPECT_THROW(write_png(dir + "/leer.png", RgbaImage{0, 0, {}}), std::runtime_error);
    EXPECT_FALSE(fs::exists(fs_path(dir + "/leer.png")));
    fs::remove_all(fs_path(dir));
}

}  // namespace
}  // namespace dayweave
