// A Tcl/Tk script library in lib/ beside the program (as the Windows build
// ships it) is the one the program starts with, not the system's.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

TEST(ScriptLibraryTest, TheLibraryBesideTheProgramIsTheOneTclRuns) {
    testing::TempHome home;
    const std::string runtime = home.path() + "/run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // A copy of the program whose lib/ holds an init.tcl that only says where
    // it is and ends the process: with the system's, the window would come up.
    const std::string folder = home.path() + "/program";
    fs::create_directories(folder + "/lib/tcl8.6");
    fs::copy_file(DAYWEAVE_APP_PATH, folder + "/dayweave_app");
    testing::write_file(folder + "/lib/tcl8.6/init.tcl", "puts {init.tcl neben dem Programm}\nexit 3\n");

    testing::ChildProcess app({folder + "/dayweave_app"}, {{"HOME", home.path()}, {"XDG_RUNTIME_DIR", runtime}},
                              folder);
    const std::string output = app.read_all(15000);
    EXPECT_EQ(output, "init.tcl neben dem Programm\n");
    EXPECT_EQ(app.wait(5000), std::optional<int>(3));
}

}  // namespace
}  // namespace dayweave
