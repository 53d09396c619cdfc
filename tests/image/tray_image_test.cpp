#include "image/tray_image.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace dayweave {
namespace {

using testing::DiagCapture;

constexpr const char* MISSING_LINE = "WARNUNG: 'icon.png' nicht gefunden. Ein Standard-Icon wird erstellt.";

// Runs each test in a folder of its own: the tray looks in the working directory.
class TrayImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_dir_ = std::filesystem::current_path();
        dir_ = testing::make_temp_dir("dayweave-tray-image");
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_dir_);
        std::filesystem::remove_all(dir_);
    }

private:
    std::filesystem::path old_dir_;
    std::string dir_;
};

TEST(FallbackIconImage, BlueWithAWhiteRingCornersIncluded) {
    RgbaImage image = fallback_icon_image();
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 64);
    ASSERT_EQ(image.pixels.size(), 64u * 64u * 4u);
    auto inside = [](int x, int y, int first, int last) { return x >= first && x <= last && y >= first && y <= last; };
    size_t white = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool ring = inside(x, y, 16, 48) && !inside(x, y, 21, 42);
            std::array<int, 4> expected = ring ? std::array<int, 4>{255, 255, 255, 255}
                                               : std::array<int, 4>{58, 134, 255, 255};
            const std::uint8_t* p = &image.pixels[(static_cast<size_t>(y) * 64 + x) * 4];
            ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), expected) << x << "," << y;
            white += ring;
        }
    }
    EXPECT_EQ(white, 33u * 33u - 22u * 22u);
}

TEST_F(TrayImageTest, MissingFileGivesTheFallbackAndOneWarning) {
    DiagCapture diag;
    RgbaImage image = create_icon_image();
    EXPECT_EQ(diag.lines(), std::vector<std::string>{MISSING_LINE});
    EXPECT_EQ(image.pixels, fallback_icon_image().pixels);
}

TEST_F(TrayImageTest, ReadablePngIsTakenAsItIs) {
    RgbaImage png{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}};
    write_png("icon.png", png);
    DiagCapture diag;
    RgbaImage image = create_icon_image();
    EXPECT_TRUE(diag.lines().empty());
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, png.pixels);
}

TEST_F(TrayImageTest, UnreadableFileGivesTheFallbackWithoutEndingTheProgram) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    for (const Case& c : {Case{"text", [] { testing::write_file("icon.png", "kein Bild"); }},
                          Case{"cut-off PNG", [] { testing::write_file("icon.png", "\x89PNG\r\n\x1a\n"); }},
                          Case{"folder", [] { std::filesystem::create_directory("icon.png"); }}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("icon.png");
        c.make();
        DiagCapture diag;
        RgbaImage image;
        ASSERT_NO_THROW(image = create_icon_image());
        EXPECT_EQ(image.pixels, fallback_icon_image().pixels);
        ASSERT_EQ(diag.lines().size(), 1u);
        EXPECT_EQ(diag.lines()[0].rfind("WARNUNG: 'icon.png' ist kein lesbares PNG-Bild", 0), 0u) << diag.lines()[0];
    }
}

}  // namespace
}  // namespace dayweave
