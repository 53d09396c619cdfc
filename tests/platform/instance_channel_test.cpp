// The single-instance channel on Linux: one holder per user, decided by a
// lock the kernel drops with its holder; a listener that crowds, stalled
// clients and other users can't keep from a real request.
#include "platform/x11/unix_instance_channel.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/platform_kind.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"  // wait_for

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr uid_t NOBODY = 65534;

// The channel of these tests: never the program's own.
const std::string NAME = "Probe";

sockaddr_un address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// A plain client, as any program of the user could be.
int connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address_of(path);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the holder has closed the connection by the deadline.
bool closed_by_holder(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[16];
    return ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
}

double seconds_since(SteadyClock::time_point begin) {
    return std::chrono::duration<double>(SteadyClock::now() - begin).count();
}

class ChannelFolder {
public:
    ChannelFolder() : path(testing::make_temp_dir("dayweave-channel")) {}
    ~ChannelFolder() { fs::remove_all(path); }
    std::string path;
};

// A holder serving on its own thread, counting the focus requests.
class ListenerTest : public ::testing::Test {
protected:
    ChannelFolder folder;
    UnixInstanceChannel holder{folder.path, NAME, ChannelLimits{}};
    std::atomic<int> focus_count{0};
    std::atomic<bool> ended{false};
    std::thread listener;

    void SetUp() override {
        ASSERT_TRUE(holder.claim());
        listener = std::thread([this] {
            holder.serve([this] { ++focus_count; });
            ended = true;
        });
    }
    void TearDown() override {
        holder.close();
        listener.join();
    }
    // What a second instance does.
    void send_focus() { UnixInstanceChannel(folder.path, NAME, ChannelLimits{}).send_focus(); }

    // Opens `count` connections that send nothing, then checks that a real
    // request still gets through within the read limit. Returns them open.
    std::vector<int> hand_over_past_silent_clients(int count) {
        std::vector<int> silent;
        for (int i = 0; i < count; ++i) {
            silent.push_back(connect_to(holder.socket_path()));
            EXPECT_GE(silent.back(), 0);
        }
        auto begin = SteadyClock::now();
        send_focus();
        double took = seconds_since(begin);
        EXPECT_EQ(focus_count, 1);
        EXPECT_LT(took, 2.0);
        RecordProperty("handover_seconds", std::to_string(took));
        return silent;
    }
};

TEST_F(ListenerTest, OnlyTheExactFiveBytesInOneReadAskForFocus) {
    struct Case {
        std::string bytes;
        int focus;
    };
    for (const Case& c : std::vector<Case>{{"focus", 1}, {"focus\n", 0}, {"FOCUS", 0}, {"", 0}, {"focu", 0},
                                           {"focusfocus", 0}, {" focus", 0}}) {
        focus_count = 0;
        int fd = connect_to(holder.socket_path());
        ASSERT_GE(fd, 0);
        if (!c.bytes.empty()) {
            ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        }
        ::shutdown(fd, SHUT_WR);  // "nothing" is a client that closes without a word
        // The holder hands a request on before it closes the connection.
        EXPECT_TRUE(closed_by_holder(fd, 3000)) << "'" << c.bytes << "'";
        EXPECT_EQ(focus_count, c.focus) << "'" << c.bytes << "'";
        ::close(fd);
    }
    EXPECT_FALSE(ended);
}

TEST_F(ListenerTest, FocusInTwoPiecesIsIgnored) {
    int fd = connect_to(holder.socket_path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "foc", 3, MSG_NOSIGNAL), 3);
    // The one read took "foc" and the holder closed: the rest comes too late.
    ASSERT_TRUE(closed_by_holder(fd, 3000));
    ::send(fd, "us", 2, MSG_NOSIGNAL);
    ::close(fd);
    send_focus();
    EXPECT_EQ(focus_count, 1);
}

TEST_F(ListenerTest, SilentClientsNeitherDelayARealRequestNorStayForever) {
    std::vector<int> silent = hand_over_past_silent_clients(50);
    // Each silent one is dropped once its read time is over.
    for (int fd : silent) {
        EXPECT_TRUE(closed_by_holder(fd, 4000));
        ::close(fd);
    }
    EXPECT_FALSE(ended);
}

TEST_F(ListenerTest, ACrowdOfConnectionsCannotShutARealRequestOut) {
    std::vector<int> crowd = hand_over_past_silent_clients(200);
    // No more than 64 are held: the oldest were dropped to make room.
    int dropped = 0;
    for (int fd : crowd) dropped += closed_by_holder(fd, 0) ? 1 : 0;
    EXPECT_GE(dropped, 200 - 64);
    for (int fd : crowd) ::close(fd);
}

TEST_F(ListenerTest, AnotherUsersRequestIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user here";
    // The folder keeps other users out; opened up after the claim, the check
    // of the sender's user still turns them away.
    ASSERT_EQ(::chmod(folder.path.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(holder.socket_path().c_str(), 0666), 0);
    sockaddr_un addr = address_of(holder.socket_path());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(10);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
        // The holder may have turned us away before the send: that too is a close.
        if (::send(fd, "focus", 5, MSG_NOSIGNAL) != 5) ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 12);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) != 1) ::_exit(13);
        ::_exit(0);  // the holder closed on us
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: no user change, 11: no connect, 12: no send, 13: never closed";
    EXPECT_EQ(focus_count, 0);
    ASSERT_EQ(::chmod(folder.path.c_str(), 0700), 0);
    send_focus();
    EXPECT_EQ(focus_count, 1);
}

TEST_F(ListenerTest, CloseEndsTheListenerAndGivesTheChannelUpAtOnce) {
    UnixInstanceChannel next(folder.path, NAME, ChannelLimits{});
    EXPECT_FALSE(next.claim());
    holder.close();
    EXPECT_TRUE(testing::wait_for([&] { return ended.load(); }, 3000));
    EXPECT_FALSE(fs::exists(holder.socket_path()));
    try {
        send_focus();
        ADD_FAILURE() << "nobody holds the channel";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << e.what();
    }
    EXPECT_TRUE(next.claim());
    std::atomic<int> seen{0};
    std::thread serving([&] { next.serve([&] { ++seen; }); });
    send_focus();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(focus_count, 0);
    next.close();
    serving.join();
}

// A holder of the user's that takes connections but never reads them, or
// whose queue is full: the second instance gives up after its send time.
TEST(InstanceChannel, AHolderThatDoesNotTakeTheMessageIsReportedWithinTheSendTime) {
    for (bool queue_full : {false, true}) {
        ChannelFolder folder;
        std::string sock = folder.path + "/" + channel_socket_name(NAME);
        int lock = ::open((folder.path + "/" + channel_lock_name(NAME)).c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        int fake = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = address_of(sock);
        ASSERT_EQ(::bind(fake, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(fake, 0), 0);
        int filler = -1, accepted = -1;
        if (queue_full) {
            filler = connect_to(sock);  // the one place in the queue
            ASSERT_GE(filler, 0);
        }
        std::thread acceptor;
        if (!queue_full) acceptor = std::thread([&] { accepted = ::accept(fake, nullptr, nullptr); });

        EXPECT_FALSE(UnixInstanceChannel(folder.path, NAME, ChannelLimits{}).claim());
        auto begin = SteadyClock::now();
        try {
            UnixInstanceChannel(folder.path, NAME, ChannelLimits{}).send_focus();
            ADD_FAILURE() << "the message was not taken";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::timed_out) << e.what();
            EXPECT_NE(std::string(e.what()).find(sock), std::string::npos) << e.what();
        }
        double took = seconds_since(begin);
        EXPECT_GT(took, 2.5) << (queue_full ? "queue full" : "never reads");
        EXPECT_LT(took, 4.0) << (queue_full ? "queue full" : "never reads");

        if (acceptor.joinable()) acceptor.join();
        for (int fd : {accepted, filler, fake, lock})
            if (fd >= 0) ::close(fd);
    }
}

TEST(InstanceChannel, AKilledHoldersLockAndSocketFileDoNotBlockTheNextStart) {
    ChannelFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UnixInstanceChannel first(folder.path, NAME, ChannelLimits{});
        char ok = first.claim() ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1);

    UnixInstanceChannel next(folder.path, NAME, ChannelLimits{});
    EXPECT_FALSE(next.claim()) << "the child holds the channel";
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(fs::exists(next.socket_path())) << "a killed holder leaves its socket file behind";
    // Nobody listens behind the stale file.
    try {
        UnixInstanceChannel(folder.path, NAME, ChannelLimits{}).send_focus();
        ADD_FAILURE() << "nobody listens";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::connection_refused) << e.what();
    }

    ASSERT_TRUE(next.claim());
    std::atomic<int> seen{0};
    std::thread serving([&] { next.serve([&] { ++seen; }); });
    UnixInstanceChannel(folder.path, NAME, ChannelLimits{}).send_focus();
    EXPECT_EQ(seen, 1);
    next.close();
    serving.join();
}

TEST(InstanceChannel, AFolderThatIsNotPrivatelyOursIsRefused) {
    ChannelFolder base;
    std::string private_target = base.path + "/target";
    ASSERT_EQ(::mkdir(private_target.c_str(), 0700), 0);
    struct Case {
        std::string name;
        std::function<std::string()> make;  // gives the folder
        std::string reason;
    };
    std::vector<Case> cases{
        {"open to everyone",
         [&] {
             std::string d = base.path + "/open";
             ::mkdir(d.c_str(), 0700);
             ::chmod(d.c_str(), 0777);
             return d;
         },
         "Rechte 0777"},
        {"readable by the group",
         [&] {
             std::string d = base.path + "/group";
             ::mkdir(d.c_str(), 0700);
             ::chmod(d.c_str(), 0750);
             return d;
         },
         "Rechte 0750"},
        {"a symlink to a private folder",
         [&] {
             std::string d = base.path + "/link";
             fs::create_directory_symlink(private_target, d);
             return d;
         },
         "symbolischer Link"},
        {"a file",
         [&] {
             std::string d = base.path + "/file";
             testing::write_file(d, "");
             return d;
         },
         "kein Ordner"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's",
                         [&] {
                             std::string d = base.path + "/nobody";
                             ::mkdir(d.c_str(), 0700);
                             (void)!::chown(d.c_str(), NOBODY, NOBODY);
                             return d;
                         },
                         "anderen Benutzer (uid 65534)"});
    } else {
        std::cout << "[ SKIPPED ] a folder of another user needs root to arrange\n";
    }
    for (const Case& c : cases) {
        std::string dir = c.make();
        UnixInstanceChannel channel(dir, NAME, ChannelLimits{});
        EXPECT_FALSE(channel.claim()) << c.name;
        try {
            channel.send_focus();
            ADD_FAILURE() << c.name << ": sent";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(dir), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // Nothing was put behind the symlink.
    EXPECT_TRUE(fs::is_empty(private_target));
}

TEST(InstanceChannel, TheRuntimeFolderIsUsedOnlyWhenItIsPrivatelyOurs) {
    ChannelFolder base;
    std::string fallback = base.path + "/.cache/dayweave";
    std::string runtime = base.path + "/runtime";
    std::string open = base.path + "/open";
    std::string link = base.path + "/link";
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir(open.c_str(), 0755);
    fs::create_directory_symlink(runtime, link);
    std::string deep = runtime + "/" + std::string(100, 'd');
    ::mkdir(deep.c_str(), 0700);
    struct Case {
        const char* runtime_dir;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{runtime.c_str(), runtime},
                                           {nullptr, fallback},
                                           {"", fallback},
                                           {"relative/runtime", fallback},
                                           {open.c_str(), fallback},
                                           {link.c_str(), fallback},
                                           {deep.c_str(), fallback},
                                           {"/no/such/folder", fallback}}) {
        EXPECT_EQ(channel_folder(c.runtime_dir, base.path, channel_socket_name(NAME)), c.expected)
            << (c.runtime_dir ? c.runtime_dir : "unset");
    }

    // The fallback folder and its parent are made for us alone.
    make_fallback_folder(channel_folder(nullptr, base.path, channel_socket_name(NAME)));
    UnixInstanceChannel channel(channel_folder(nullptr, base.path, channel_socket_name(NAME)), NAME, ChannelLimits{});
    ASSERT_TRUE(channel.claim());
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ASSERT_EQ(::lstat((base.path + "/.cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(channel.socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    channel.close();
}

// Without a runtime folder the channel lives in the user's home, where no
// other user can put a folder, a link or a file first (in a shared folder
// such as /tmp one could, and the program would never start). The lock
// decides as ever. The test leaves /tmp alone: other runs may use it.
TEST(InstanceChannel, WithoutARuntimeFolderTheChannelLivesInTheUsersHome) {
    ChannelFolder home;
    testing::ScopedEnv home_variable("HOME", home.path);
    testing::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string fallback = home.path + "/.cache/dayweave";
    struct Case {
        std::string name;
        std::function<void()> before;  // what the user's own home holds first
    };
    const std::vector<Case> cases = {
        {"nothing yet", [] {}},
        {"an own folder open to others",
         [&] {
             fs::create_directories(fallback);
             ::chmod(fallback.c_str(), 0755);
         }},
        {"an own private folder", [&] { fs::create_directories(fallback); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(home.path + "/.cache");
        c.before();
        std::unique_ptr<InstanceChannel> first = make_instance_channel(NAME);
        std::unique_ptr<InstanceChannel> second = make_instance_channel(NAME);
        ASSERT_TRUE(first->claim()) << c.name;
        EXPECT_FALSE(second->claim()) << c.name;  // the lock decides
        EXPECT_TRUE(fs::is_socket(fallback + "/" + channel_socket_name(NAME))) << c.name;
        EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all) << c.name;
        std::atomic<int> focus{0};
        std::thread serving([&] { first->serve([&] { ++focus; }); });
        EXPECT_NO_THROW(second->send_focus()) << c.name;
        first->close();
        serving.join();
        EXPECT_EQ(focus, 1) << c.name;
    }
}

// A link in the home's place is not followed, and never made private.
TEST(InstanceChannel, ALinkInTheHomesPlaceIsRefused) {
    ChannelFolder home;
    testing::ScopedEnv home_variable("HOME", home.path);
    testing::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string target = home.path + "/elsewhere";
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    fs::create_directories(home.path + "/.cache");
    fs::create_directory_symlink(target, home.path + "/.cache/dayweave");
    std::unique_ptr<InstanceChannel> channel = make_instance_channel(NAME);
    EXPECT_FALSE(channel->claim());
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
}

TEST(InstanceChannel, TheFactoryPlacesTheChannelInTheRuntimeFolder) {
    ChannelFolder runtime;
    std::unique_ptr<InstanceChannel> channel = [&] {
        testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path);
        return make_instance_channel(NAME);
    }();
    ASSERT_TRUE(channel->claim());
    EXPECT_TRUE(fs::exists(runtime.path + "/" + channel_socket_name(NAME)));
    channel->close();
    EXPECT_FALSE(fs::exists(runtime.path + "/" + channel_socket_name(NAME)));
}

// The name makes the channel: the program's own is "dayweave.sock" in the
// runtime folder, where a start of an earlier build finds it too; another
// name is another channel; case makes no other name, as on Windows.
TEST(InstanceChannel, TheNameMakesTheChannelWhateverItsCase) {
    ChannelFolder runtime;
    testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path);
    std::unique_ptr<InstanceChannel> program = make_instance_channel("Dayweave");
    ASSERT_TRUE(program->claim());
    EXPECT_TRUE(fs::is_socket(runtime.path + "/dayweave.sock"));
    EXPECT_TRUE(fs::exists(runtime.path + "/dayweave.lock"));
    EXPECT_FALSE(make_instance_channel("DAYWEAVE")->claim());
    std::unique_ptr<InstanceChannel> other = make_instance_channel(NAME);
    EXPECT_TRUE(other->claim());
    std::atomic<int> focus{0};
    std::thread serving([&] { program->serve([&] { ++focus; }); });
    EXPECT_NO_THROW(make_instance_channel("dayweave")->send_focus());
    program->close();
    serving.join();
    EXPECT_EQ(focus, 1);
    other->close();
}

// A name is a file's name here and part of a pipe's name on Windows: only
// what is safe in both, on every backend, so a name that works in one test
// run works in all.
TEST(InstanceChannel, OnlyNamesSafeOnEveryDesktopAreTaken) {
    ChannelFolder runtime;
    testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.path);
    struct Case {
        std::string name;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"Dayweave", true},        {"a", true},         {"x.y-z_1", true},  {std::string(64, 'n'), true},
        {"", false},               {".dayweave", false}, {"a/b", false},    {"a\\b", false},
        {"mit leer", false},       {"Grüße", false},     {"..", false},     {std::string(65, 'n'), false},
        {std::string("a\0b", 3), false}, {"a:b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_channel_name(c.name), c.valid) << c.name;
        for (PlatformKind kind : {PlatformKind::native, PlatformKind::null}) {
            if (c.valid) {
                EXPECT_NO_THROW(make_instance_channel(kind, c.name)) << c.name;
            } else {
                EXPECT_THROW(make_instance_channel(kind, c.name), std::invalid_argument) << c.name;
            }
        }
    }
    // Nothing was made for a refused name.
    EXPECT_EQ(std::distance(fs::directory_iterator(runtime.path), fs::directory_iterator()), 0);
}

}  // namespace
}  // namespace dayweave
