// Icon file names: an app's name as it is when it is a file name on every
// system, else a safe name that keeps its readable part and marks it with a
// hash of the whole name.
#include "store/icon_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <cctype>

#include "common/fs_path.hpp"
#include "common/utf8.hpp"
#include "image/image.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

// The readable part of a mapped name: what stands before "-xxxxxxxx.png".
std::string readable_of(const std::string& file) {
    EXPECT_GE(file.size(), 13u) << file;
    if (file.size() < 13) return file;
    const std::string mark = file.substr(file.size() - 13);
    EXPECT_EQ(mark[0], '-') << file;
    EXPECT_EQ(mark.substr(9), ".png") << file;
    for (char c : mark.substr(1, 8)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)) << file;
    return file.substr(0, file.size() - 13);
}

TEST(IconFileName, SafeNamesStayAsTheyAreAndUnsafeOnesKeepTheirReadablePart) {
    const struct {
        std::string app;
        std::string readable;  // "" for a name kept as it is, plus ".png"
    } cases[] = {
        {"werkzeug.exe", ""},
        {"Mein Programm", ""},
        {"Grüße – Büro", ""},
        {"firefox-esr", ""},
        {".hidden", ""},
        {"CONSOLE", ""},
        {"COM10", ""},
        {"nullify.txt", ""},
        {"a\\b", "a_b"},
        {"..\\..\\Windows\\evil", "______Windows_evil"},
        {"C:Programm", "C_Programm"},
        {"Bericht 3/4", "Bericht 3_4"},
        {"../x", "___x"},
        {"/etc/passwd", "_etc_passwd"},
        {std::string("a\0b", 3), "a_b"},
        {"a..b", "a__b"},
        {"...", "___"},
        {"CON", "_CON"},
        {"con", "_con"},
        {"nul.txt", "_nul.txt"},
        {"COM1", "_COM1"},
        {"lpt9.log", "_lpt9.log"},
        {"AUX ", "AUX_"},
        {"Bericht.", "Bericht_"},
        {"Bericht ", "Bericht_"},
        {"Was? <Ja> \"so\" | *", "Was_ _Ja_ _so_ _ _"},
        {"Tab\there", "Tab_here"},
        {std::string("kaputt\xff\xfe"), "kaputt__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        const std::optional<std::string> file = icon_file_name(c.app);
        ASSERT_TRUE(file);
        if (c.readable.empty())
            EXPECT_EQ(*file, c.app + ".png");
        else
            EXPECT_EQ(readable_of(*file), c.readable);
        EXPECT_EQ(first_invalid_utf8(*file), std::string::npos);
    }
}

TEST(IconFileName, NamesThatCanBeNoFileAtAllGetNone) {
    for (const std::string& bad : {std::string(), std::string("."), std::string("..")})
        EXPECT_FALSE(icon_file_name(bad)) << bad;
}

TEST(IconFileName, AVeryLongNameIsCutAtACharactersEnd) {
    std::string app;
    while (app.size() < 300) app += "Büroß";  // two-byte characters, to be cut between
    const std::optional<std::string> file = icon_file_name(app);
    ASSERT_TRUE(file);
    const std::string readable = readable_of(*file);
    EXPECT_LE(readable.size(), MAX_ICON_NAME_BYTES);
    EXPECT_GE(readable.size(), MAX_ICON_NAME_BYTES - 3);
    EXPECT_EQ(app.compare(0, readable.size(), readable), 0);
    EXPECT_EQ(first_invalid_utf8(readable), std::string::npos);
    // A name one byte short of the limit stays whole.
    const std::string fits(MAX_ICON_NAME_BYTES, 'x');
    EXPECT_EQ(icon_file_name(fits), fits + ".png");
    EXPECT_NE(icon_file_name(fits + "x"), fits + "x.png");
}

// Names that map to the same readable part still get files of their own, and
// no mapped name is the file of a name kept as it is.
TEST(IconFileName, DifferentNamesNeverShareAFile) {
    const std::vector<std::string> apps = {
        "a\\b", "a/b", std::string("a\0b", 3), "a:b", "a*b", "a?b", "a_b", "a..b", "a__b", "CON", "_CON", "con", "nul.txt", "NUL.txt",
        "Bericht.", "Bericht ", "Bericht_", std::string(150, 'y'), std::string(151, 'y'), std::string(100, 'y') + "z"};
    std::map<std::string, std::string> owner;
    for (const std::string& app : apps) {
        const std::optional<std::string> file = icon_file_name(app);
        ASSERT_TRUE(file) << app;
        const auto [at, fresh] = owner.emplace(*file, app);
        EXPECT_TRUE(fresh) << "\"" << app << "\" and \"" << at->second << "\" share " << *file;
    }
    // The same name always maps to the same file: the sampler writes it and
    // the day view finds it by the name alone.
    EXPECT_EQ(icon_file_name("a:b"), icon_file_name("a:b"));
    // Stable across builds and systems: FNV-1a of the UTF-8 name.
    EXPECT_EQ(icon_file_name("CON"), "_CON-" + std::string("3367e86b") + ".png");
}

// The mapped name is a real file in the folder: written and read back there.
TEST(IconFileName, AMappedNameIsAFileInsideTheFolder) {
    const std::string dir = testing::make_temp_dir("dayweave-icon-names");
    const std::string folder = dir + "/icons";
    fs::create_directories(fs_path(folder));
    const RgbaImage image{2, 2, std::vector<std::uint8_t>(16, 200)};
    for (const char* app : {"..\\..\\ausbruch", "../../ausbruch", "Grüße: Büro.", "COM1"}) {
        const std::optional<std::string> path = icon_path(folder, app);
        ASSERT_TRUE(path) << app;
        EXPECT_EQ(utf8_path(fs_path(*path).parent_path()), folder) << *path;
        write_png(*path, image);
        EXPECT_EQ(read_png(*path).pixels, image.pixels) << *path;
    }
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(fs_path(folder))) {
        count += entry.is_regular_file();
        // Nothing Windows would refuse or read as a folder or a drive.
        const std::string name = utf8_path(entry.path().filename());
        EXPECT_EQ(name.find_first_of("\\:*?\"<>|"), std::string::npos) << name;
    }
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs_path(dir)), fs::directory_iterator()), 1);
    fs::remove_all(fs_path(dir));
}

}  // namespace
}  // namespace dayweave
