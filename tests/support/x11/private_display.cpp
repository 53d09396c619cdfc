#include "support/private_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "support/x11_test_window.hpp"

extern char** environ;

// X11: an Xvfb of the process's own, and the X server's input focus.
namespace dayweave::testing {

// The connection that keeps the private server up, never closed; a global, so
// the leak checker sees it as still reachable.
XTestClient* private_server_keeper = nullptr;

namespace {

// Starts Xvfb on a free display number and keeps one connection to it for
// the life of the process: with -terminate the server ends once the last
// client has gone, so it never outlives the test.
std::string start_private_server() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                  "-terminate"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("Xvfb konnte nicht starten");
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        char buffer[32];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) throw std::runtime_error("Xvfb nannte keine Anzeige");
    std::string name = ":" + number.substr(0, number.find('\n'));
    ScopedEnv display("DISPLAY", name);
    private_server_keeper = new XTestClient;
    return name;
}

}  // namespace

const std::string& PrivateDisplay::name() {
    static const std::string display = start_private_server();
    return display;
}

PrivateDisplay::PrivateDisplay() : display_("DISPLAY", name()) {}

bool keyboard_in(tk::Interp& ui, const std::string& window) {
    static XTestClient x;  // one connection for every look
    // Tk's wrapper, which takes the X focus, is the parent of the toplevel's own window.
    const xcb_window_t inner = tk_window(ui, window);
    const xcb_window_t focus = x.input_focus();
    return focus > 1 && (focus == x.parent_of(inner) || x.is_ancestor_or_self(inner, focus));
}

}  // namespace dayweave::testing
