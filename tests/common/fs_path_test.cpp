// Paths cross into std::filesystem as UTF-8 and come back unchanged.
#include "common/fs_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

TEST(FsPath, NamesGoThroughAsUtf8BothWays) {
    for (const std::string name : {"Grüße", "/home/jürgen/Dayweave/api_config.json", "日本語/ファイル", ""}) {
        const fs::path path = fs_path(name);
        EXPECT_TRUE(path.u8string() == std::u8string(name.begin(), name.end())) << name;
        EXPECT_EQ(utf8_path(path), name);
    }
    EXPECT_EQ(utf8_path(fs::path(u8"Straße") / u8"Grüße.db"), testing::native_path("Straße/Grüße.db"));
    EXPECT_EQ(utf8_path(fs_path("/tmp/Grüße/x.png").filename()), "x.png");
    EXPECT_EQ(utf8_path(fs_path("/tmp/Grüße/x.png").parent_path()), "/tmp/Grüße");
}

TEST(FsPath, AFileMadeThroughItCarriesTheNameOnDisk) {
    const std::string dir = testing::make_temp_dir("fs-path");
    const std::string name = "Grüße ß€.txt";
    testing::write_file(utf8_path(fs_path(dir) / fs_path(name)), "x");
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs_path(dir)))
        found.push_back(utf8_path(entry.path().filename()));
    fs::remove_all(fs_path(dir));
    EXPECT_EQ(found, std::vector<std::string>{name});
}

}  // namespace
}  // namespace dayweave
