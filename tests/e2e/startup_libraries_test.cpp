// The program starts without the HTTP and TLS libraries: they are loaded with
// the first request to the task service, and none is made before a search.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

TEST(StartupLibrariesTest, TheShownWindowComesWithoutHttpOrTlsLibrariesMapped) {
    testing::TempHome home;
    // Its own runtime folder for the channel, apart from any Dayweave the user runs.
    const std::string runtime = home.path() + "/run";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    testing::ChildProcess app({DAYWEAVE_APP_PATH}, {{"HOME", home.path()}, {"XDG_RUNTIME_DIR", runtime}},
                              DAYWEAVE_BUILD_DIR);
    testing::XTestClient x;
    ASSERT_TRUE(testing::wait_for([&] { return x.viewable_toplevel("Dayweave") != 0; }, 15000)) << app.read_all(1000);

    std::ifstream maps("/proc/" + std::to_string(app.pid()) + "/maps");
    std::string line;
    int mappings = 0;
    while (std::getline(maps, line)) {
        ++mappings;
        for (const char* library : {"libcurl", "libssl", "libcrypto", "libgnutls", "libgssapi", "libldap"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
    EXPECT_GT(mappings, 0);
}

}  // namespace
}  // namespace dayweave
