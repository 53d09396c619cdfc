#include "platform/x11/x11_platform.hpp"
#include "common/utf8.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/icon_cache.hpp"
#include "image/image.hpp"
#include "support/as_nobody.hpp"
#include "support/child_process.hpp"
#include "support/fake_input.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

using testing::ChildProcess;
using testing::XTestClient;

std::string self_exe() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

class X11Test : public ::testing::Test {
protected:
    XTestClient x;
    X11Platform platform;
    void TearDown() override { x.clear_active(); }
};

TEST_F(X11Test, ActiveWindowAndItsUtf8Title) {
    xcb_window_t w = x.create_window("Änderungen prüfen – Größe: 3 😀");
    x.set_active(w);
    auto fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->handle, w);
    EXPECT_EQ(fg->title, "Änderungen prüfen – Größe: 3 😀");
}

TEST_F(X11Test, ActiveWindowWrittenAsCardinalIsReadToo) {
    xcb_window_t w = x.create_window("Kardinal");
    x.set_active(w, /*as_cardinal=*/true);
    auto fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->handle, w);
}

// Without the property the input focus decides; that is tested on a server
// of its own below, where no other test moves the focus.
TEST_F(X11Test, ActiveWindowZeroIsNoWindowWhateverHasTheFocus) {
    xcb_window_t w = x.create_window("Fokus");
    x.map_window(w);
    x.set_input_focus(w);
    x.set_active(XCB_NONE);
    EXPECT_FALSE(platform.get_foreground_window());
    x.destroy_window(w);
}

TEST_F(X11Test, LegacyLatin1TitleIsConvertedAndAnEmptyTitleIsAllowed) {
    xcb_window_t w = x.create_window();
    x.set_latin1_wm_name(w, "Gr\xF6\xDF" "e");
    x.set_active(w);
    auto fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->title, "Größe");

    xcb_window_t untitled = x.create_window();
    x.set_active(untitled);
    fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->title, "");
}

TEST_F(X11Test, InvalidUtf8InATitleIsReplacedNotPassedOn) {
    xcb_window_t w = x.create_window("ok \xff\xfe und \xc3");
    x.set_active(w);
    auto fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->title, "ok \xEF\xBF\xBD\xEF\xBF\xBD und \xEF\xBF\xBD");
}

TEST_F(X11Test, PidComesFromTheServerEvenWhenTheWindowLiesAboutIt) {
    // wish is a real second client: its socket tells the server its pid.
    ChildProcess wish({"wish"});
    wish.write_stdin("wm title . {Wish mit Lüge}\nupdate\nputs [winfo id .]\nflush stdout\n");
    auto inner = wish.read_line(10000);
    ASSERT_TRUE(inner) << "wish did not start";
    // The title sits on Tk's wrapper, the parent of the toplevel's own window.
    xcb_window_t w = x.parent_of(static_cast<xcb_window_t>(std::stoul(*inner, nullptr, 0)));
    x.set_pid(w, 1);  // a lie
    x.set_active(w);

    auto fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->title, "Wish mit Lüge");
    EXPECT_EQ(platform.get_window_process_id(fg->handle), wish.pid());
    std::string exe = platform.get_process_executable(wish.pid());
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/" + std::to_string(wish.pid()) + "/exe").string());
    EXPECT_NE(exe.find("wish"), std::string::npos);
}

TEST_F(X11Test, WindowOfAClientThatWentAwayIsHandled) {
    xcb_window_t w;
    {
        XTestClient gone;
        w = gone.create_window("Gleich weg");
        x.set_active(w);
    }  // disconnecting destroys the client's windows
    EXPECT_TRUE(testing::wait_for([&] { return !platform.get_foreground_window(); }, 3000));
    EXPECT_THROW(platform.get_window_process_id(w), ProcessGoneError);
    // The connection survived the X errors.
    xcb_window_t alive = x.create_window("Noch da");
    x.set_active(alive);
    ASSERT_TRUE(platform.get_foreground_window());
    EXPECT_EQ(platform.get_window_process_id(alive), ::getpid());
}

// _NET_WM_ICON words for square icons of the given sizes, each one colour.
std::vector<std::uint32_t> icon_words(const std::vector<std::pair<int, std::uint32_t>>& icons) {
    std::vector<std::uint32_t> words;
    for (auto [side, argb] : icons) {
        words.push_back(static_cast<std::uint32_t>(side));
        words.push_back(static_cast<std::uint32_t>(side));
        words.insert(words.end(), static_cast<size_t>(side * side), argb);
    }
    return words;
}

TEST_F(X11Test, IconsComeFromTheSampledWindowsNetWmIcon) {
    xcb_window_t w = x.create_window("Mit Symbolen");
    x.set_cardinals(w, "_NET_WM_ICON", icon_words({{48, 0xff0000ff}, {16, 0xff00ff00}, {32, 0x80ff0000}}));
    // Asked straight away: nothing else needs to have been asked of this backend first.
    // The smallest of at least 32 pixels: the half-transparent red one.
    const std::optional<RgbaImage> icon = platform.app_icon_rgba32(self_exe(), w);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->pixels.size(), 32u * 32 * 4);
    const std::vector<std::uint8_t>& px = icon->pixels;
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{255, 0, 0, 0x80}));
    // Scaled when there is none of 32 pixels: the 48 pixel icon, blue.
    xcb_window_t larger = x.create_window("Nur groß");
    x.set_cardinals(larger, "_NET_WM_ICON", icon_words({{48, 0xff0000ff}, {16, 0xff00ff00}}));
    const std::optional<RgbaImage> scaled = platform.app_icon_rgba32(self_exe(), larger);
    ASSERT_TRUE(scaled);
    const std::vector<std::uint8_t>& sp = scaled->pixels;
    EXPECT_EQ((std::vector<int>{sp[4 * 500], sp[4 * 500 + 1], sp[4 * 500 + 2], sp[4 * 500 + 3]}),
              (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(X11Test, WindowsWithoutIconsGoneOrOutOfRangeGiveNone) {
    xcb_window_t plain = x.create_window("Ohne Symbol");
    xcb_window_t gone = x.create_window("Gleich weg");
    x.set_cardinals(gone, "_NET_WM_ICON", icon_words({{32, 0xffffffff}}));
    x.destroy_window(gone);
    for (WindowHandle window : std::vector<WindowHandle>{plain, gone, 0, WindowHandle{plain} | (1ull << 40)}) {
        EXPECT_FALSE(platform.app_icon_rgba32(self_exe(), window)) << std::hex << window;
    }
    EXPECT_THROW(platform.get_window_process_id(WindowHandle{plain} | (1ull << 40)), ProcessGoneError);
    // The connection lived through the X errors.
    EXPECT_EQ(platform.get_window_process_id(plain), ::getpid());
}

TEST_F(X11Test, IconStepWritesTheFileWithABackendThatWasAskedNothingElse) {
    xcb_window_t w = x.create_window("Symbolschritt");
    x.set_cardinals(w, "_NET_WM_ICON", icon_words({{16, 0xff00ff00}, {32, 0xc0102030}}));
    std::string dir = testing::make_temp_dir("dayweave-x11-icons");
    testing::DiagCapture capture;
    {
        X11Platform fresh;
        ensure_icon(fresh, dir, "dayweave_x11_tests", self_exe(), w);
    }
    EXPECT_TRUE(capture.lines().empty());
    RgbaImage image = read_png(dir + "/dayweave_x11_tests.png");
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    // 0xc0102030 as red, green, blue, alpha, in the first and the last pixel.
    EXPECT_EQ((std::vector<int>(image.pixels.begin(), image.pixels.begin() + 4)), (std::vector<int>{0x10, 0x20, 0x30, 0xc0}));
    EXPECT_EQ((std::vector<int>(image.pixels.end() - 4, image.pixels.end())), (std::vector<int>{0x10, 0x20, 0x30, 0xc0}));
    std::filesystem::remove_all(dir);
}

TEST(NetWmIcon, ParsedAsUntrustedData) {
    auto words = icon_words({{16, 1}, {32, 2}});
    EXPECT_EQ(parse_net_wm_icon(words.data(), words.size()).size(), 2u);
    // Short data: the cut icon and what follows are dropped.
    EXPECT_EQ(parse_net_wm_icon(words.data(), words.size() - 1).size(), 1u);
    const std::vector<std::vector<std::uint32_t>> bad = {
        {}, {16}, {0, 16}, {16, 0}, {100000, 100000, 1, 2, 3}, {0xffffffff, 2, 1}, {2, 2, 1, 2, 3}};
    for (const auto& b : bad) EXPECT_TRUE(parse_net_wm_icon(b.data(), b.size()).empty());
    // Only small icons: the largest is the large one.
    IconPair pair = choose_icons(parse_net_wm_icon(icon_words({{16, 1}, {24, 2}, {22, 3}}).data(), 16 * 16 + 24 * 24 + 22 * 22 + 6));
    EXPECT_EQ(pair.large->width, 24);
    EXPECT_EQ(pair.small->width, 16);
    EXPECT_FALSE(choose_icons({}).large);
    EXPECT_THROW(render_to_32(Icon{4, 4, {1, 2}}), std::runtime_error);
}

// Both hints go to the window the window manager sees: Tk's wrapper, the
// parent of the toplevel's own window.
TEST_F(X11Test, DarkTitleBarAndOwnerPidLandOnTkWrapper) {
    ChildProcess wish({"wish"});
    wish.write_stdin("wm title . {Dunkel}\nupdate\nputs [winfo id .]\nflush stdout\n");
    auto inner = wish.read_line(10000);
    ASSERT_TRUE(inner);
    xcb_window_t own = static_cast<xcb_window_t>(std::stoul(*inner, nullptr, 0));
    xcb_window_t wrapper = x.parent_of(own);
    platform.enable_dark_title_bar(ToplevelWindow{".", own});
    platform.mark_window_owner(ToplevelWindow{".", own});
    EXPECT_EQ(x.property_bytes(wrapper, "_GTK_THEME_VARIANT", "UTF8_STRING"), "dark");
    std::string pid = x.property_bytes(wrapper, "_NET_WM_PID", "CARDINAL");
    ASSERT_EQ(pid.size(), 4u);
    std::uint32_t value = 0;
    std::memcpy(&value, pid.data(), 4);
    EXPECT_EQ(value, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(x.property_bytes(own, "_GTK_THEME_VARIANT"), "");
    EXPECT_EQ(x.property_bytes(own, "_NET_WM_PID"), "");
    // A window that is gone is no failure.
    EXPECT_NO_THROW(platform.enable_dark_title_bar(ToplevelWindow{".", 0x7ffffff0u}));
    EXPECT_NO_THROW(platform.mark_window_owner(ToplevelWindow{".", 0x7ffffff0u}));
}

TEST(ProcessExecutable, OwnProcessAndVanishedPids) {
    EXPECT_EQ(read_process_executable(::getpid()), self_exe());
    EXPECT_THROW(read_process_executable(0), ProcessGoneError);
    EXPECT_THROW(read_process_executable(-5), ProcessGoneError);
    EXPECT_THROW(read_process_executable(999999999), ProcessGoneError);
}

TEST(ProcessExecutable, ZombieIsGoneButAKernelThreadIsSomethingElse) {
    ChildProcess child({"true"});
    // Not reaped: a zombie while it waits for us.
    ASSERT_TRUE(testing::wait_for([&] {
        std::ifstream stat("/proc/" + std::to_string(child.pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        return line.find(") Z") != std::string::npos;
    }, 3000));
    EXPECT_THROW(read_process_executable(child.pid()), ProcessGoneError);
    child.wait(1000);

    std::ifstream kthreadd("/proc/2/comm");
    std::string comm;
    std::getline(kthreadd, comm);
    if (comm != "kthreadd") GTEST_SKIP() << "no kernel thread visible here";
    try {
        read_process_executable(2);
        FAIL() << "a kernel thread has no executable";
    } catch (const ProcessGoneError&) {
        FAIL() << "a kernel thread is not gone";
    } catch (const AccessDeniedError&) {
        FAIL() << "a kernel thread is not a refused read";
    } catch (const std::runtime_error&) {
    }
}

TEST(ProcessExecutable, ReplacedBinaryLosesTheDeletedSuffix) {
    std::string dir = testing::make_temp_dir("dayweave-exe");
    std::string copy = dir + "/mein programm";
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    ChildProcess child({copy, "30"});
    ASSERT_TRUE(testing::wait_for([&] { return read_process_executable(child.pid()) == copy; }, 3000));
    std::filesystem::remove(copy);
    EXPECT_EQ(read_process_executable(child.pid()), copy);
    std::filesystem::remove_all(dir);
}

TEST(ProcessExecutable, RefusedReadIsAccessDenied) {
    // Root may read every process: this very test again as nobody.
    if (testing::running_as_root()) return testing::expect_passes_as_nobody("ProcessExecutable.RefusedReadIsAccessDenied");
    EXPECT_THROW(read_process_executable(1), AccessDeniedError);
}

// An X server of the test's own, so it can be taken away.
class OwnXServer {
public:
    OwnXServer(int number) : display(":" + std::to_string(number)) {
        // Xvfb writes its display number to the -displayfd descriptor once it accepts connections.
        server.emplace(std::vector<std::string>{"Xvfb", display, "-displayfd", "1", "-nolisten", "tcp", "-noreset"});
        ready = server->read_line(10000) == std::to_string(number);
    }
    void stop() {
        server->signal(SIGTERM);
        server->wait(5000);
        server.reset();
    }
    std::string display;
    std::optional<ChildProcess> server;
    bool ready = false;
};

int free_display_number() {
    for (int n = 90 + (::getpid() % 500);; ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return n;
}

TEST(X11Connection, LostServerGivesWindowServiceErrorAndReconnectsWithBackOff) {
    int number = free_display_number();
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    X11Platform platform(":" + std::to_string(number), [&] { return now; });

    // No server at all: the failure kind the sampler falls back on, and no
    // second attempt until the back-off has passed.
    EXPECT_THROW(platform.get_foreground_window(), WindowServiceError);
    EXPECT_DOUBLE_EQ(platform.reconnect_delay(), 1.0);
    EXPECT_THROW(platform.get_foreground_window(), WindowServiceError);
    std::vector<double> delays;
    for (int i = 0; i < 8; ++i) {
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(platform.reconnect_delay()));
        EXPECT_THROW(platform.get_foreground_window(), WindowServiceError);
        delays.push_back(platform.reconnect_delay());
    }
    EXPECT_EQ(delays, (std::vector<double>{2, 4, 8, 16, 32, 60, 60, 60}));

    OwnXServer server(number);
    ASSERT_TRUE(server.ready);
    now += std::chrono::seconds(61);
    EXPECT_FALSE(platform.get_foreground_window());  // connected: no active window there
    EXPECT_DOUBLE_EQ(platform.reconnect_delay(), 0.0);

    server.stop();
    EXPECT_THROW(platform.get_foreground_window(), WindowServiceError);
    EXPECT_DOUBLE_EQ(platform.reconnect_delay(), 1.0);  // a fresh loss starts the back-off anew
    EXPECT_THROW(platform.get_foreground_window(), WindowServiceError);
}

// No window manager keeps _NET_ACTIVE_WINDOW on this server: the window with
// the input focus counts, as its top-level client window.
TEST(X11InputFocus, WithoutActiveWindowPropertyTheFocusedClientCounts) {
    OwnXServer server(free_display_number());
    ASSERT_TRUE(server.ready);
    XTestClient x(server.display);
    X11Platform platform(server.display);
    x.clear_active();

    xcb_window_t plain = x.create_window("Ohne Fenstermanager");
    xcb_window_t inner = x.create_child_window(plain);
    // A frame of a reparenting manager without EWMH: the client is inside,
    // marked by WM_STATE, and the title is the client's.
    xcb_window_t frame = x.create_window();
    xcb_window_t client = x.create_child_window(frame);
    x.set_utf8_title(client, "Im Rahmen");
    x.set_cardinals(client, "WM_STATE", {1, 0});
    for (xcb_window_t w : {plain, inner, frame, client}) x.map_window(w);

    struct Case {
        const char* what;
        xcb_window_t focus;
        xcb_window_t expected;  // 0: no window
        std::string title;
    };
    const std::vector<Case> cases = {
        {"top-level itself", plain, plain, "Ohne Fenstermanager"},
        {"a window inside it", inner, plain, "Ohne Fenstermanager"},
        {"frame of a client", frame, client, "Im Rahmen"},
        {"client in its frame", client, client, "Im Rahmen"},
        {"pointer root", XCB_INPUT_FOCUS_POINTER_ROOT, 0, ""},
        {"no focus", XCB_NONE, 0, ""},
    };
    for (const Case& c : cases) {
        x.set_input_focus(c.focus);
        auto fg = platform.get_foreground_window();
        if (c.expected == 0) {
            EXPECT_FALSE(fg) << c.what;
            continue;
        }
        ASSERT_TRUE(fg) << c.what;
        EXPECT_EQ(fg->handle, c.expected) << c.what;
        EXPECT_EQ(fg->title, c.title) << c.what;
    }

    // A window manager that keeps the property has the last word over the focus.
    x.set_input_focus(plain);
    x.set_active(client);
    auto fg = platform.get_foreground_window();
    ASSERT_TRUE(fg);
    EXPECT_EQ(fg->handle, client);
    x.set_active(XCB_NONE);
    EXPECT_FALSE(platform.get_foreground_window());
}

// The time since the last input on a server of the test's own, where no
// other test's events arrive: it grows while nothing happens, a real pointer
// motion starts it again, and a server that is gone can't say.
TEST(X11IdleTime, GrowsWithoutInputStartsAgainAtInputAndIsUnknownWithoutServer) {
    using namespace std::chrono;
    OwnXServer server(free_display_number());
    ASSERT_TRUE(server.ready);
    X11Platform platform(server.display);
    XTestClient x(server.display);
    testing::FakeInput input(x.connection(), x.root());
    input.move_to(10, 10);
    input.sync();
    std::this_thread::sleep_for(milliseconds{1500});
    const std::optional<milliseconds> quiet = platform.idle_time();
    ASSERT_TRUE(quiet);
    EXPECT_GE(*quiet, milliseconds{1400});
    EXPECT_LT(*quiet, seconds{60});

    input.move_to(200, 100);
    input.sync();
    const std::optional<milliseconds> moved = platform.idle_time();
    ASSERT_TRUE(moved);
    EXPECT_LT(*moved, *quiet - milliseconds{1000});

    server.stop();
    EXPECT_FALSE(platform.idle_time());
}

TEST(Utf8, Latin1AndSanitizing) {
    EXPECT_EQ(latin1_to_utf8("\xe4\xf6\xfc\xdf"), "äöüß");
    EXPECT_EQ(sanitize_utf8("gültig 😀"), "gültig 😀");
    EXPECT_EQ(sanitize_utf8("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong '/'
    EXPECT_EQ(sanitize_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace dayweave
