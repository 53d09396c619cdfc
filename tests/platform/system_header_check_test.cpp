// The include check keeps system headers inside src/platform: run on a small
// tree of its own, it refuses them elsewhere, takes the listed ones, and
// fails for a listed one that is gone.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs_path.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;

class SystemHeaderCheckTest : public ::testing::Test {
protected:
    std::string root = testing::make_temp_dir("header-check");
    void TearDown() override { fs::remove_all(fs_path(root)); }

    void source(const std::string& path, const std::string& text) {
        fs::create_directories(fs_path(root + "/" + path).parent_path());
        testing::write_file(root + "/" + path, text);
    }

    // Runs the check; gives its exit status and what it printed.
    std::pair<int, std::string> check(const std::optional<std::string>& exceptions) {
        testing::write_file(root + "/layers.cmake",
                            "set(LAYERS common platform store)\n"
                            "set(USES_platform common)\nset(USES_store common platform)\n"
                            "set(EXCEPTIONS \"\")\n");
        std::vector<std::string> argv{DAYWEAVE_CMAKE_COMMAND, "-DSOURCE_DIR=" + root,
                                      "-DTABLE=" + root + "/layers.cmake"};
        if (exceptions) argv.push_back("-DSYSTEM_HEADER_EXCEPTIONS=" + *exceptions);
        argv.push_back("-P");
        argv.push_back(std::string(DAYWEAVE_SOURCE_DIR) + "/cmake/check_layer_includes.cmake");
        // The child's stderr is the test's own; its verdict is in the status.
        testing::ChildProcess cmake(argv);
        std::string output = cmake.read_all(30000);
        return {cmake.wait(30000).value_or(-1000), output};
    }
};

TEST_F(SystemHeaderCheckTest, RefusesEachSystemHeaderOutsideThePlatformFolder) {
    const struct {
        const char* include;
        bool refused;
    } cases[] = {
        {"<unistd.h>", true},    {"<pwd.h>", true},       {"<fcntl.h>", true},       {"<signal.h>", true},
        {"<dlfcn.h>", true},     {"<poll.h>", true},      {"<sys/stat.h>", true},    {"<sys/socket.h>", true},
        {"<windows.h>", true},   {"<Windows.h>", true},   {" <unistd.h> // x", true}, {"<csignal>", false},
        {"<system_error>", false}, {"<unistd_x.h>", false}, {"<fcntl.hpp>", false},
    };
    for (const auto& c : cases) {
        source("src/store/a.cpp", std::string("#include ") + c.include + "\nint a;\n");
        source("src/platform/posix/b.cpp", std::string("#include ") + c.include + "\n");
        const auto [status, output] = check("");
        EXPECT_EQ(status != 0, c.refused) << c.include << "\n" << output;
    }
}

TEST_F(SystemHeaderCheckTest, AListedIncludeIsAllowedUntilItIsGone) {
    source("src/common/x.cpp", "#include <sys/stat.h>\n#include <unistd.h>\n");
    EXPECT_EQ(check("src/common/x.cpp:sys/stat.h;src/common/x.cpp:unistd.h").first, 0);
    EXPECT_NE(check("src/common/x.cpp:sys/stat.h").first, 0) << "unistd.h is not listed";

    source("src/common/x.cpp", "#include <sys/stat.h>\n");
    EXPECT_NE(check("src/common/x.cpp:sys/stat.h;src/common/x.cpp:unistd.h").first, 0)
        << "a listed include that went away must be struck off";
    EXPECT_EQ(check("src/common/x.cpp:sys/stat.h").first, 0);
}

// Paths become std::filesystem::path only through the char8_t helper: the
// check refuses the conversions through the locale outside src/platform.
TEST_F(SystemHeaderCheckTest, RefusesPathConversionsThroughTheLocaleOutsideThePlatformFolder) {
    const struct {
        const char* line;
        bool refused;
    } cases[] = {
        {"std::string s = p.string();", true},
        {"return (fs::path(folder) / name).string();", true},
        {"auto p = std::filesystem::path(text);", true},
        {"fs::path target(path);", true},
        {"fs::path target{path};", true},
        {"f(x.parent_path().string ());", true},
        {"return utf8_path(fs_path(folder) / fs_path(name));", false},
        {"const fs::path p = fs_path(text);", false},
        {"std::string s = out.str();", false},
        {"// not fs::path(text), nor p.string()", false},
        {"std::u8string t = p.u8string();", false},
    };
    for (const auto& c : cases) {
        source("src/store/a.cpp", std::string(c.line) + "\n");
        const auto [status, output] = check("");
        EXPECT_EQ(status != 0, c.refused) << c.line << "\n" << output;
        // The platform's own files may hold them (Linux-only code).
        source("src/store/a.cpp", "int a;\n");
        source("src/platform/posix/b.cpp", std::string(c.line) + "\n");
        EXPECT_EQ(check("").first, 0) << c.line;
        fs::remove(fs_path(root + "/src/platform/posix/b.cpp"));
    }
    // The helper itself is where the conversion lives.
    source("src/common/fs_path.hpp", "return std::filesystem::path(std::u8string(a, b));\n");
    EXPECT_EQ(check("").first, 0);
}

}  // namespace
}  // namespace dayweave
