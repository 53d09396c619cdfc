#include "capture/icon_cache.hpp"
#include "image/image.hpp"
#include "store/icon_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/fs_path.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::DiagCapture;

constexpr WindowHandle WINDOW = 0x1234'0000'0042;  // wider than 32 bits: handles are opaque

RgbaImage pattern(int w, int h) {
    RgbaImage img{w, h, std::vector<std::uint8_t>(static_cast<size_t>(w) * h * 4)};
    for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 4) % 256);
    return img;
}

class IconFolder : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-icons");
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(IconFolder, PngRoundTripKeepsEveryPixelAndAlpha) {
    RgbaImage img = pattern(32, 32);
    write_png(dir + "/a.png", img);
    RgbaImage back = read_png(dir + "/a.png");
    EXPECT_EQ(back.width, 32);
    EXPECT_EQ(back.height, 32);
    EXPECT_EQ(back.pixels, img.pixels);
}

TEST_F(IconFolder, UnreadableFilesFailToLoad) {
    testing::write_file(dir + "/bad.png", "\x89PNG\r\n\x1a\n kaputt");
    EXPECT_ANY_THROW(read_png(dir + "/bad.png"));
    EXPECT_ANY_THROW(read_png(dir + "/missing.png"));
    testing::write_file(dir + "/empty.png", "");
    EXPECT_ANY_THROW(read_png(dir + "/empty.png"));
}

TEST(Lanczos, KnownValuesOfTheThreeLobeKernel) {
    // One row, so only the horizontal pass works; reference values from the
    // kernel sin(pi x) sin(pi x / 3) / (pi x)^2 / 3 with normalised taps.
    auto row = [](std::vector<int> values) {
        RgbaImage img{static_cast<int>(values.size()), 1, {}};
        for (int v : values) img.pixels.insert(img.pixels.end(), {static_cast<std::uint8_t>(v), 0, 0, 255});
        return img;
    };
    auto reds = [](const RgbaImage& img) {
        std::vector<int> out;
        for (size_t i = 0; i < img.pixels.size(); i += 4) out.push_back(img.pixels[i]);
        return out;
    };
    EXPECT_EQ(reds(lanczos_resize(row({0, 0, 0, 0, 255, 255, 255, 255}), 4, 1)), (std::vector<int>{0, 13, 242, 255}));
    EXPECT_EQ(reds(lanczos_resize(row({0, 255, 0, 255, 0, 255, 0, 255}), 4, 1)), (std::vector<int>{106, 134, 121, 149}));
    EXPECT_EQ(reds(lanczos_resize(row({10, 200}), 4, 1)), (std::vector<int>{0, 54, 156, 233}));
}

TEST(Lanczos, FlatImagesStayFlatAndTransparentPixelsDontBleed) {
    RgbaImage flat{32, 32, {}};
    for (int i = 0; i < 32 * 32; ++i) flat.pixels.insert(flat.pixels.end(), {200, 100, 50, 255});
    RgbaImage small = lanczos_resize(flat, 16, 16);
    ASSERT_EQ(small.pixels.size(), 16u * 16 * 4);
    for (size_t i = 0; i < small.pixels.size(); i += 4)
        EXPECT_EQ((std::vector<int>{small.pixels[i], small.pixels[i + 1], small.pixels[i + 2], small.pixels[i + 3]}),
                  (std::vector<int>{200, 100, 50, 255}));
    // Left half opaque red, right half transparent green: no green may show.
    RgbaImage half{32, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            half.pixels.insert(half.pixels.end(), x < 16 ? std::initializer_list<std::uint8_t>{255, 0, 0, 255}
                                                         : std::initializer_list<std::uint8_t>{0, 255, 0, 0});
    RgbaImage out = lanczos_resize(half, 16, 16);
    for (size_t i = 0; i < out.pixels.size(); i += 4)
        if (out.pixels[i + 3] > 0) {
            EXPECT_LE(out.pixels[i + 1], 1) << "pixel " << i / 4;
        }
}

TEST(IconNames, NamesThatAreNoFileNamesGetNoPath) {
    EXPECT_EQ(icon_path("/d", "werkzeug.exe"), "/d" + testing::native_path("/werkzeug.exe.png"));
    EXPECT_EQ(icon_path("/d", "Mein Programm"), "/d" + testing::native_path("/Mein Programm.png"));
    for (const std::string& bad : std::vector<std::string>{"", ".", ".."})
        EXPECT_FALSE(icon_path("/d", bad)) << bad;
    // A "/" never leaves the folder: it is mapped like any unsafe character.
    for (const std::string& slashed : std::vector<std::string>{"../x", "a/b", "/etc/passwd", std::string("a\0b", 3)}) {
        const std::optional<std::string> path = icon_path("/d", slashed);
        ASSERT_TRUE(path) << slashed;
        const std::string folder = "/d" + testing::native_path("/");
        ASSERT_EQ(path->substr(0, folder.size()), folder) << *path;
        EXPECT_EQ(path->find_first_of("/\\", folder.size()), std::string::npos) << *path;
    }
}

class IconStep : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-icons");
    FakePlatform platform;
    DiagCapture capture;
    RgbaImage red32 = [] {
        RgbaImage image{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
        for (std::size_t p = 0; p < image.pixels.size(); p += 4) {
            image.pixels[p] = 255;
            image.pixels[p + 3] = 0x80;
        }
        return image;
    }();
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(IconStep, WritesTheRenderedIconOnceAs32x32Rgba) {
    platform.icons["/usr/bin/werkzeug"] = red32;
    ensure_icon(platform, dir, "werkzeug", "/usr/bin/werkzeug", WINDOW);
    EXPECT_EQ(platform.icon_windows, std::vector<WindowHandle>{WINDOW});  // the sampled window, whole
    RgbaImage img = read_png(dir + "/werkzeug.png");
    EXPECT_EQ(img.width, 32);
    EXPECT_EQ(img.height, 32);
    EXPECT_EQ((std::vector<int>{img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]}),
              (std::vector<int>{255, 0, 0, 0x80}));
    // An existing file is never extracted again; a second executable of the same name shares it.
    platform.calls.clear();
    ensure_icon(platform, dir, "werkzeug", "/opt/other/werkzeug", WINDOW + 1);
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "werkzeug.png");  // no temporary left behind
}

TEST_F(IconStep, NoIconMeansNoFileNoLineAndATryEveryPass) {
    for (int pass = 0; pass < 3; ++pass) ensure_icon(platform, dir, "ohne", "/usr/bin/ohne", WINDOW);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "icons"), 3);
    EXPECT_FALSE(fs::exists(dir + "/ohne.png"));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(IconStep, FailuresPrintTheLineAndLeaveNoFile) {
    struct Broken : FakePlatform {
        std::optional<RgbaImage> app_icon_rgba32(const std::string&, WindowHandle) override {
            throw std::runtime_error("Zeichnen fehlgeschlagen");
        }
    } broken;
    broken.icons["/x"] = red32;
    ensure_icon(broken, dir, "x", "/x", WINDOW);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Icon für x konnte nicht extrahiert werden: Zeichnen fehlgeschlagen"});
    EXPECT_FALSE(fs::exists(dir + "/x.png"));
    // The folder itself gone: the write fails with the line.
    platform.icons["/y"] = red32;
    ensure_icon(platform, dir + "/weg", "y", "/y", WINDOW);
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[1].rfind("Icon für y konnte nicht extrahiert werden: ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir + "/weg"));
}

TEST_F(IconStep, UnsafeNamesTouchNothing) {
    platform.icons["/bin/x"] = red32;
    for (const std::string bad : {"..", "."}) ensure_icon(platform, dir, bad, "/bin/x", WINDOW);
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_TRUE(fs::is_empty(dir));
    // A "/" in the name is mapped: the icon is written in the folder itself.
    ensure_icon(platform, dir, "Bericht 3/4", "/bin/x", WINDOW);
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(fs_path(dir))) files.push_back(utf8_path(entry.path()));
    EXPECT_EQ(files, std::vector<std::string>{*icon_path(dir, "Bericht 3/4")});
}

}  // namespace
}  // namespace dayweave
