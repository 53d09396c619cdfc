// The data folder's and the configuration's rights and the template's
// copy, as POSIX keeps them: modes, owners, times to the nanosecond, FIFOs
// and links. Windows keeps none of these, and the folder inherits the
// profile's own permissions there.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/install_paths.hpp"
#include "store/app_config.hpp"
#include "store/settings_manager.hpp"
#include "support/as_nobody.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::DiagCapture;
using testing::TempHome;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class StoreFileModes : public ::testing::Test {
protected:
    TempHome home;
    DiagCapture capture;
    void SetUp() override { app_config::load(); }
};

TEST_F(StoreFileModes, DataFolderIsPrivateAndLoadIsRepeatable) {
    EXPECT_TRUE(fs::is_directory(app_config::APP_DIR()));
    EXPECT_EQ(mode_of(app_config::APP_DIR()), 0700u);
    EXPECT_NO_THROW(app_config::load());
}

// A data folder from before, or made by hand, with every window title in
// it: closed to others at the start, with one line, and only when it is ours.
TEST(StoreFolders, OwnFoldersOpenToOthersAreClosedAtTheStartWithOneLine) {
    struct Case {
        mode_t before;
        bool line;
    };
    for (const Case& c : std::vector<Case>{{0755, true}, {0777, true}, {0710, true}, {0700, false}}) {
        SCOPED_TRACE(c.before);
        TempHome home;
        const std::string data = home.path() + "/Dayweave", icons = data + "/icons";
        fs::create_directories(icons);
        ::chmod(data.c_str(), c.before);
        ::chmod(icons.c_str(), c.before);
        DiagCapture capture;
        app_config::load();
        app_config::create_icon_folder();
        EXPECT_EQ(mode_of(data), 0700u);
        EXPECT_EQ(mode_of(icons), 0700u);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.before));
        std::vector<std::string> expected;
        for (const std::string& folder : {data, icons})
            if (c.line)
                expected.push_back("Der Ordner '" + folder + "' war für andere Benutzer zugänglich (Rechte " + mode +
                                   "); er ist jetzt nur noch für Sie zugänglich (0700).");
        EXPECT_EQ(capture.lines(), expected);
        // Said once: the next start finds them private.
        app_config::load();
        app_config::create_icon_folder();
        EXPECT_EQ(capture.lines().size(), expected.size());
    }
}

// Under umask 000 a folder made without a mode of its own would be open to all.
TEST(StoreFolders, NewFoldersArePrivateWhateverTheUmask) {
    TempHome home;
    const mode_t old_mask = ::umask(0);
    DiagCapture capture;
    app_config::load();
    app_config::create_icon_folder();
    ::umask(old_mask);
    EXPECT_EQ(mode_of(app_config::APP_DIR()), 0700u);
    EXPECT_EQ(mode_of(app_config::ICON_CACHE_DIR()), 0700u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(StoreFolders, AnotherUsersFolderIsLeftAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    TempHome home;
    const std::string data = home.path() + "/Dayweave";
    fs::create_directories(data);
    ::chmod(data.c_str(), 0755);
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    DiagCapture capture;
    app_config::load();
    EXPECT_EQ(mode_of(data), 0755u);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(StoreFileModes, FirstStartWithoutTemplateWritesTwoBytesOnce) {
    std::string empty_dir = testing::make_temp_dir("dayweave-notemplate");
    app_config::initialize_config(empty_dir);
    const std::string path = app_config::CONFIG_PATH();
    EXPECT_EQ(testing::read_file(path), "{}");
    EXPECT_EQ(mode_of(path), 0600u);
    app_config::initialize_config(empty_dir);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"Leere '" + path +
                                       "' wurde erstellt, da keine Vorlage gefunden wurde. Bitte mit API-Daten füllen."});
    fs::remove_all(empty_dir);
}

TEST_F(StoreFileModes, FirstStartWithTemplateCopiesBytesAndTimes) {
    std::string dir = testing::make_temp_dir("dayweave-template");
    const std::string example = dir + "/api_config.json.example";
    const std::string content = "{\n  \"api_base_url\": \"https://x.example\",\r\n  \"ä\": 1\n}\n";
    testing::write_file(example, content);
    ::chmod(example.c_str(), 0644);
    timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
    ::utimensat(AT_FDCWD, example.c_str(), times, 0);

    app_config::initialize_config(dir);
    const std::string path = app_config::CONFIG_PATH();
    EXPECT_EQ(testing::read_file(path), content);
    struct stat st {};
    ::stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    // The copy will hold credentials: private, whatever the template's mode.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"'" + path + "' wurde aus der Vorlage erstellt. Bitte mit API-Daten füllen."});
    fs::remove_all(dir);
}

// A folder can hold no template: the start goes on as without one.
TEST_F(StoreFileModes, TemplateThatIsAFolderCountsAsMissing) {
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to a folder" : "a folder");
        std::string dir = testing::make_temp_dir("dayweave-foldertemplate");
        const std::string example = dir + "/api_config.json.example";
        if (link) {
            fs::create_directory(dir + "/elsewhere");
            fs::create_directory_symlink(dir + "/elsewhere", example);
        } else {
            fs::create_directories(example + "/inside");
        }
        const std::string path = app_config::CONFIG_PATH();
        fs::remove(path);
        DiagCapture lines;
        app_config::initialize_config(dir);
        EXPECT_EQ(testing::read_file(path), "{}");
        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(lines.lines(), std::vector<std::string>{"Leere '" + path + "' wurde erstellt, da die Vorlage '" +
                                                           example + "' ein Ordner ist. Bitte mit API-Daten füllen."});
        fs::remove_all(dir);
    }
}

// A template that is there but gives no content of its own must fail the
// start: an empty copy would pass for a configuration on every later start.
TEST_F(StoreFileModes, TemplateThatIsNoReadableFileFailsAndLeavesNoConfiguration) {
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
        {"link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (const auto& [name, make] : cases) {
        std::string dir = testing::make_temp_dir("dayweave-badtemplate");
        make(dir + "/api_config.json.example");
        EXPECT_ANY_THROW(app_config::initialize_config(dir)) << name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(app_config::CONFIG_PATH()))) << name;
        EXPECT_TRUE(capture.lines().empty()) << name;
        fs::remove_all(dir);
    }
}

TEST_F(StoreFileModes, TemplateInAFolderThatCannotBeSearchedFails) {
    // Root may search any folder: then the refusal is seen as nobody.
    if (testing::running_as_root())
        return testing::expect_passes_as_nobody("StoreFileModes.TemplateInAFolderThatCannotBeSearchedFails");
    std::string dir = testing::make_temp_dir("dayweave-closedtemplate");
    testing::write_file(dir + "/api_config.json.example", "{}");
    ::chmod(dir.c_str(), 0);
    EXPECT_ANY_THROW(app_config::initialize_config(dir));
    ::chmod(dir.c_str(), 0700);
    EXPECT_FALSE(fs::exists(app_config::CONFIG_PATH()));
    EXPECT_TRUE(capture.lines().empty());
    fs::remove_all(dir);
}

TEST_F(StoreFileModes, ExistingConfigurationIsNeverTouched) {
    for (const std::string content : {"", "not json", "{\"a\": 1}"}) {
        const std::string path = app_config::CONFIG_PATH();
        testing::write_file(path, content);
        ::chmod(path.c_str(), 0644);
        app_config::initialize_config(install_paths::executable_folder());
        EXPECT_EQ(testing::read_file(path), content);
        EXPECT_EQ(mode_of(path), 0644u);
    }
    EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace dayweave
