#include "support/as_nobody.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace dayweave::testing {

bool running_as_root() { return ::geteuid() == 0; }

void expect_passes_as_nobody(const std::string& test_name) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string home = make_temp_dir("dayweave-nobody");
    ::chmod(home.c_str(), 0777);
    std::string output;
    std::optional<int> status;
    {
        ChildProcess child({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                            "--gtest_filter=" + test_name},
                           {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/.config"}}, home);
        output = child.read_all(20000);
        status = child.wait(20000);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    EXPECT_EQ(status, 0) << output;
    // Ran and passed: a skip or a filter that matched nothing passes no test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace dayweave::testing
