// The installed program: `cmake --install` into a fresh prefix, then started
// from a folder of its own as a menu would start it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

class InstallTest : public ::testing::Test {
protected:
    std::string prefix = testing::make_temp_dir("dayweave-prefix");
    std::string home = testing::make_temp_dir("dayweave-home");
    std::string elsewhere = testing::make_temp_dir("dayweave-cwd");

    void SetUp() override {
        ChildProcess install({DAYWEAVE_CMAKE_COMMAND, "--install", DAYWEAVE_BUILD_DIR, "--prefix", prefix});
        std::string out = install.read_all(60000);
        ASSERT_EQ(install.wait(60000), 0) << out;
    }
    void TearDown() override {
        for (const std::string& dir : {prefix, home, elsewhere}) fs::remove_all(dir);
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
