#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/fs_path.hpp"
#include "platform/os.hpp"
#include "platform/platform.hpp"
#include "platform/autostart.hpp"
#include "support/as_nobody.hpp"
#include "support/child_process.hpp"
#include "support/fake_platform.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::DiagCapture;
using testing::read_file;
using testing::write_file;

const char* const ENABLED = "Autostart aktiviert.";
const char* const DISABLED = "Autostart deaktiviert.";

// The real desktop backend, writing into a configuration folder of the
// test's own; the working directory is a folder of its own too, away from
// the executable's.
class Autostart : public ::testing::Test {
protected:
    std::string dir = testing::make_temp_dir("dayweave-autostart");
    std::string work = dir + "/arbeit mit blank";
    std::string entry = dir + "/config/autostart/Dayweave.desktop";
    std::unique_ptr<Platform> platform = make_native_platform();
    DiagCapture capture;
    testing::ScopedEnv config_home{"XDG_CONFIG_HOME", dir + "/config"};
    fs::path old_cwd = fs::current_path();

    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "the freedesktop autostart folder (XDG_CONFIG_HOME) is the X11 backend's; the Win32 "
                        "backend's Startup shortcut has its own tests";
#endif
        fs::create_directories(work);
        fs::current_path(work);
    }
    void TearDown() override {
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    bool enabled() { return autostart::is_autostart_enabled(*platform); }
};

TEST_F(Autostart, ShortcutPathIsTheEntryInTheAutostartFolder) {
    EXPECT_EQ(autostart::_get_shortcut_path(*platform), entry);
    EXPECT_FALSE(enabled());
}

TEST_F(Autostart, EnablingWritesAnEntryForTheRunningExecutableInTheWorkingDirectory) {
    autostart::set_autostart(*platform, true);
    ASSERT_TRUE(enabled());
    std::string exe = os::executable_path();
    ASSERT_NE(fs::path(exe).parent_path(), fs::path(work));
    // The executable is the main program file: named once, the working
    // directory at enabling stored as the entry's own.
    EXPECT_EQ(read_file(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Dayweave\n"
              "Exec=" + exe + "\n"
              "Path=" + work + "\n"
              "Comment=Startet den Dayweave automatisch.\n"
              "Terminal=false\n");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{ENABLED});

    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_SKIP() << "desktop-file-validate fehlt (Paket desktop-file-utils)";
    testing::ChildProcess validate({"desktop-file-validate", entry});
    std::string output = validate.read_all(10000);
    EXPECT_EQ(validate.wait(10000), 0) << output;
    EXPECT_EQ(output, "");
}

TEST_F(Autostart, EnablingTwiceWritesOnceAndLeavesAnEntryThereAlone) {
    autostart::set_autostart(*platform, true);
    write_file(entry, "von Hand geändert");
    autostart::set_autostart(*platform, true);
    EXPECT_EQ(read_file(entry), "von Hand geändert");
    EXPECT_EQ(capture.count(ENABLED), 1u);
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(Autostart, DisablingWhenAbsentDoesNothing) {
    autostart::set_autostart(*platform, false);
    EXPECT_FALSE(enabled());
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(fs::exists(dir + "/config"));
}

// Whatever lies at the path is the state: a file put there by hand, or a
// link whose target is gone, counts, and disabling takes it away.
TEST_F(Autostart, AnythingAtThePathCountsAndDisablingRemovesIt) {
    const std::vector<std::string> kinds = {"file", "dangling link", "empty folder"};
    for (const std::string& kind : kinds) {
        fs::create_directories(fs::path(entry).parent_path());
        if (kind == "file") write_file(entry, "");
        if (kind == "dangling link") fs::create_symlink(dir + "/gibt es nicht", entry);
        if (kind == "empty folder") fs::create_directory(entry);
        EXPECT_TRUE(enabled()) << kind;
        autostart::set_autostart(*platform, false);
        EXPECT_FALSE(enabled()) << kind;
        EXPECT_FALSE(fs::exists(fs::symlink_status(entry))) << kind;
    }
    EXPECT_EQ(capture.count(DISABLED), kinds.size());
    EXPECT_EQ(capture.lines().size(), kinds.size());
}

// A removal that even root can't make: a folder with something in it. The
// caller hears of it (the settings dialog then shows its error box, not
// "saved"), and the folder stays with its content.
TEST_F(Autostart, AFolderWithContentStaysEnabledAndTheCallerHearsOfIt) {
    fs::create_directories(entry);
    write_file(entry + "/inhalt", "von Hand");
    try {
        autostart::set_autostart(*platform, false);
        ADD_FAILURE() << "no failure reached the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "An der Stelle des Autostart-Eintrags liegt ein Ordner mit Inhalt, er bleibt: " + entry);
    }
    EXPECT_TRUE(enabled());
    EXPECT_EQ(read_file(entry + "/inhalt"), "von Hand");
    EXPECT_TRUE(capture.lines().empty());
    // Enabling now finds it enabled and leaves it.
    autostart::set_autostart(*platform, true);
    EXPECT_TRUE(fs::is_directory(entry));
    EXPECT_TRUE(capture.lines().empty());
}

// Any other refusal is only a line: the entry stays and still counts.
TEST_F(Autostart, ARefusedRemovalIsOnlyALineAndTheEntryStaysEnabled) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows folder has no write right of its own to take away: read-only, it still lets its "
                    "files be removed";
#else
    // Root may remove from any folder: then the refusal is seen as nobody.
    if (testing::running_as_root())
        return testing::expect_passes_as_nobody("Autostart.ARefusedRemovalIsOnlyALineAndTheEntryStaysEnabled");
    const std::string folder = fs::path(entry).parent_path().string();
    fs::create_directories(folder);
    write_file(entry, "");
    ::chmod(folder.c_str(), 0500);
    EXPECT_NO_THROW(autostart::set_autostart(*platform, false));
    ::chmod(folder.c_str(), 0700);
    EXPECT_TRUE(enabled());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Fehler beim Deaktivieren des Autostarts: " +
                                                        std::make_error_code(std::errc::permission_denied).message()});
#endif
}

TEST_F(Autostart, AFailedWriteReachesTheCallerWithoutALine) {
    write_file(dir + "/config", "eine Datei, kein Ordner");
    EXPECT_THROW(autostart::set_autostart(*platform, true), std::system_error);
    EXPECT_FALSE(enabled());
    EXPECT_TRUE(capture.lines().empty());
}

// What the settings hand to the platform, seen through the test double: the
// program and where it starts, nothing of the entry's name or form.
TEST(AutostartShortcut, PropertiesHandedToThePlatform) {
    DiagCapture capture;
    FakePlatform platform;
    autostart::set_autostart(platform, true);
    autostart::set_autostart(platform, true);
    ASSERT_EQ(platform.autostart_writes.size(), 1u);
    const NullAutostart expected{os::executable_path(), utf8_path(fs::current_path()),
                                 "Startet den Dayweave automatisch."};
    EXPECT_EQ(platform.autostart_writes.front(), expected);
    EXPECT_EQ(platform.autostart(), expected);
    EXPECT_TRUE(autostart::is_autostart_enabled(platform));

    platform.on_write_autostart = [](const NullAutostart&) { throw std::runtime_error("kein Zugriff"); };
    autostart::set_autostart(platform, false);
    EXPECT_FALSE(platform.autostart());
    EXPECT_THROW(
        {
            try {
                autostart::set_autostart(platform, true);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "kein Zugriff");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(autostart::is_autostart_enabled(platform));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{ENABLED, DISABLED}));
}

}  // namespace
}  // namespace dayweave
