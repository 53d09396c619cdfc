// The installed program: `cmake --install` into a fresh prefix, then started
// from a folder of its own as a menu would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

class InstallTest : public ::testing::Test {
protected:
    // A prefix whose path needs the launcher's quoting. (Not with a "%":
    // GIO looks for the program before it turns "%%" back into "%".)
    std::string prefix_parent = testing::make_temp_dir("dayweave-prefix");
    std::string prefix = prefix_parent + "/Mein Ort $HOME";
    std::string home = testing::make_temp_dir("dayweave-home");
    std::string elsewhere = testing::make_temp_dir("dayweave-cwd");

    void SetUp() override {
        fs::create_directory(prefix);
        ChildProcess install({DAYWEAVE_CMAKE_COMMAND, "--install", DAYWEAVE_BUILD_DIR, "--prefix", prefix});
        std::string out = install.read_all(60000);
        ASSERT_EQ(install.wait(60000), 0) << out;
    }
    void TearDown() override {
        // A program the menu started is no child of the test: ended by its pid.
        for (pid_t pid : running_installed_programs()) ::kill(pid, SIGKILL);
        for (const std::string& dir : {prefix_parent, home, elsewhere}) fs::remove_all(dir);
    }

    // The processes that run this test's installed program; its prefix is unique.
    std::vector<pid_t> running_installed_programs() const {
        std::vector<pid_t> pids;
        const fs::path program = prefix + "/bin/dayweave_app";
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code gone;
            if (fs::read_symlink(e.path() / "exe", gone) == program && !gone) pids.push_back(std::stoi(name));
        }
        return pids;
    }
};

TEST_F(InstallTest, PutsProgramsDataLauncherAndIconInTheirPlaces) {
    for (const char* file : {"bin/dayweave_app", "bin/dayweave-api", "share/dayweave/icon.ico",
                             "share/dayweave/icon.png", "share/dayweave/api_config.json.example",
                             "share/applications/dayweave.desktop", "share/icons/hicolor/64x64/apps/dayweave.png"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(prefix) / file)) << file;
    EXPECT_EQ(::access((fs::path(prefix) / "bin/dayweave_app").c_str(), X_OK), 0);

    ChildProcess validate({"desktop-file-validate", prefix + "/share/applications/dayweave.desktop"});
    std::string complaints = validate.read_all(10000);
    EXPECT_EQ(validate.wait(10000), 0) << complaints;
    EXPECT_EQ(complaints, "");
    // The installed program by its absolute path, quoted for the blank and
    // "$" escaped; the value's own escape doubles the backslash.
    const std::string entry = testing::read_file(prefix + "/share/applications/dayweave.desktop");
    EXPECT_NE(entry.find("\nExec=\"" + prefix_parent + "/Mein Ort \\\\$HOME/bin/dayweave_app\"\n"),
              std::string::npos)
        << entry;
}

// The menu starts the program through its entry, with a PATH that does not
// hold the prefix's bin/ (~/.local/bin is often missing from it).
TEST_F(InstallTest, TheMenuEntryStartsTheInstalledProgramWhenItsFolderIsNotOnPath) {
    testing::XTestClient x;
    ChildProcess launch({"gio", "launch", prefix + "/share/applications/dayweave.desktop"},
                        {{"HOME", home}, {"PATH", "/usr/bin:/bin"}}, elsewhere);
    EXPECT_EQ(launch.wait(10000), 0) << launch.read_all(1000);
    xcb_window_t window = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (window = x.viewable_toplevel("Dayweave")) != 0; }, 15000));
    // The window is the installed program's.
    std::string pid_bytes;
    ASSERT_TRUE(testing::wait_for([&] { return (pid_bytes = x.property_bytes(window, "_NET_WM_PID")).size() == 4; }, 5000));
    std::uint32_t pid = 0;
    std::memcpy(&pid, pid_bytes.data(), 4);
    EXPECT_EQ(running_installed_programs(), std::vector<pid_t>{static_cast<pid_t>(pid)});
    // It ends as on "Beenden": its window goes.
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(testing::wait_for([&] { return !x.is_viewable(window) || !x.viewable_toplevel("Dayweave"); }, 10000));
}

// Started from a folder without icons, the program takes its icon and the
// configuration template from its data folder and names its window so that
// a dock matches it to the launcher (StartupWMClass=Dayweave) and its process.
TEST_F(InstallTest, ProgramStartedElsewhereFindsItsFilesAndNamesItsWindow) {
    testing::XTestClient x;
    ChildProcess app({prefix + "/bin/dayweave_app"}, {{"HOME", home}}, elsewhere);
    xcb_window_t window = 0;
    ASSERT_TRUE(testing::wait_for([&] { return (window = x.viewable_toplevel("Dayweave")) != 0; }, 15000));
    EXPECT_EQ(x.property_bytes(window, "WM_CLASS"), std::string("dayweave\0Dayweave\0", 18));
    const std::uint32_t pid = static_cast<std::uint32_t>(app.pid());
    ASSERT_TRUE(testing::wait_for([&] { return x.property_bytes(window, "_NET_WM_PID").size() == 4; }, 5000));
    EXPECT_EQ(x.property_bytes(window, "_NET_WM_PID"), std::string(reinterpret_cast<const char*>(&pid), 4));

    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(10000), 0);
    std::string out = app.read_all(2000);
    EXPECT_EQ(out.find("icon.ico"), std::string::npos) << out;
    const std::string config = home + "/Dayweave/api_config.json";
    EXPECT_NE(out.find("'" + config + "' wurde aus der Vorlage erstellt."), std::string::npos) << out;
    EXPECT_EQ(testing::read_file(config), testing::read_file(prefix + "/share/dayweave/api_config.json.example"));
}

}  // namespace
}  // namespace dayweave
