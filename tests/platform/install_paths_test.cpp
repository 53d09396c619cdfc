#include "platform/install_paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

// The program's own icon wins over a file of that name in whatever folder
// the program was started from; the working directory is the last resort.
TEST(AssetPath, BesideTheProgramThenTheDataFolderThenTheWorkingDirectory) {
    struct Case {
        const char* name;
        bool beside, installed, working;
        const char* winner;  // "beside", "installed", "working" or "" for the bare name
    };
    const Case cases[] = {
        {"a build tree, an unrelated icon in the working directory", true, false, true, "beside"},
        {"an install, an unrelated icon in the working directory", false, true, true, "installed"},
        {"beside the program and installed", true, true, false, "beside"},
        {"only the working directory", false, false, true, "working"},
        {"nowhere", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = testing::make_temp_dir("dayweave-assets");
        const std::string bin = root + "/bin", installed = root + "/share/dayweave", working = root + "/cwd";
        for (const std::string& dir : {bin, installed, working}) fs::create_directories(dir);
        const std::map<std::string, std::string> folder{{"beside", bin}, {"installed", installed}, {"working", working}};
        if (c.beside) testing::write_file(bin + "/icon.png", "beside");
        if (c.installed) testing::write_file(installed + "/icon.png", "installed");
        if (c.working) testing::write_file(working + "/icon.png", "working");
        // A folder of that name is no icon.
        fs::create_directory(bin + "/icon.ico");
        const fs::path old_cwd = fs::current_path();
        fs::current_path(working);
        {
            testing::ScopedProgramFolder program(bin);
            const std::string found = install_paths::asset_path("icon.png");
            if (*c.winner)
                EXPECT_EQ(testing::read_file(found), c.winner) << found;
            else
                EXPECT_EQ(found, "icon.png");
            EXPECT_EQ(install_paths::asset_path("icon.ico"), "icon.ico");
        }
        fs::current_path(old_cwd);
        fs::remove_all(root);
    }
}

// The real thing: a test program lies in the build folder, beside the icons
// the build puts there.
TEST(AssetPath, WithoutAChosenFolderTheExecutablesOwnComeFirst) {
    const std::string working = testing::make_temp_dir("dayweave-cwd");
    testing::write_file(working + "/icon.png", "someone else's");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(working);
    const std::string found = install_paths::asset_path("icon.png");
    fs::current_path(old_cwd);
    EXPECT_EQ(fs::path(found).parent_path(), fs::path(install_paths::executable_folder()));
    EXPECT_EQ(testing::read_file(found), testing::read_file(std::string(DAYWEAVE_SOURCE_DIR) + "/assets/icon.png"));
    fs::remove_all(working);
}

}  // namespace
}  // namespace dayweave
