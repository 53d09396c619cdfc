#include "support/test_opener.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave::testing {
namespace {

namespace fs = std::filesystem;

// Written beside its name and renamed, so a test reading it meanwhile sees
// the old or the new text, never half of one.
void put_file(const std::string& path, const std::string& text, fs::perms perms) {
    fs::create_directories(fs::path(path).parent_path());
    std::string temporary = path + "." + std::to_string(::getpid()) + ".neu";
    write_file(temporary, text);
    fs::permissions(temporary, perms);
    fs::rename(temporary, path);
}

bool private_session(const char* home, const char* data, const char* config) {
    if (!home || !data || !config) return false;
    passwd* pw = ::getpwuid(::getuid());
    if (pw && std::string(pw->pw_dir) == home) return false;
    return std::string(data).rfind(home, 0) == 0 && std::string(config).rfind(home, 0) == 0;
}

}  // namespace

std::optional<TestOpener> TestOpener::install() {
    const char* home = std::getenv("HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (!private_session(home, data, config)) return std::nullopt;
    std::string own = std::string(data) + "/dayweave-test-opener";
    std::string record = own + "/geoeffnet";
    // One line per start, appended in one write: the blocked signals, then the argument.
    put_file(own + "/aufzeichnen",
             "#!/bin/sh\nprintf '%s %s\\n' \"$(sed -n 's/^SigBlk:\\t//p' /proc/$$/status)\" \"$1\" >> '" + record +
                 "'\n",
             fs::perms::owner_all);
    const std::string types = "text/plain;application/json;inode/directory;";
    put_file(std::string(data) + "/applications/dayweave-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Aufzeichner\nExec=" + own + "/aufzeichnen %f\nMimeType=" + types +
                 "\nNoDisplay=true\n",
             fs::perms::owner_read | fs::perms::owner_write);
    // Web pages go to the same recorder, handed over as the URL itself.
    put_file(std::string(data) + "/applications/dayweave-test-browser.desktop",
             "[Desktop Entry]\nType=Application\nName=Aufzeichner\nExec=" + own +
                 "/aufzeichnen %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n",
             fs::perms::owner_read | fs::perms::owner_write);
    put_file(std::string(config) + "/mimeapps.list",
             "[Default Applications]\ntext/plain=dayweave-test-opener.desktop\n"
             "application/json=dayweave-test-opener.desktop\n"
             "inode/directory=dayweave-test-opener.desktop\n"
             "x-scheme-handler/http=dayweave-test-browser.desktop\n"
             "x-scheme-handler/https=dayweave-test-browser.desktop\n",
             fs::perms::owner_read | fs::perms::owner_write);
    return TestOpener(record);
}

std::optional<std::string> TestOpener::line_for(const std::string& path) const {
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos && line.compare(blank + 1, std::string::npos, path) == 0) return line;
    }
    return std::nullopt;
}

bool TestOpener::opened(const std::string& path, int timeout_ms) const {
    return wait_for([&] { return line_for(path) == "0000000000000000 " + path; }, timeout_ms);
}

}  // namespace dayweave::testing
