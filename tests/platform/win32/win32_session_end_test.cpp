// The end of the session on Windows: the announcement reaches the watcher's
// hidden window, which lets the session end and calls back once it does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os.hpp"
#include "platform/win32/windows_api.hpp"

namespace dayweave {
namespace {

using namespace std::chrono;

TEST(Win32SessionEndTest, TheEndOfTheSessionIsReportedOnlyWhenItHappens) {
    static std::atomic<int> ends{0};
    os::hold_session_end();  // nothing to hold on Windows, and harmless
    os::watch_session_end([] { ++ends; });
    HWND window = nullptr;
    for (auto deadline = steady_clock::now() + seconds{5}; !window && steady_clock::now() < deadline;) {
        window = ::FindWindowW(L"DayweaveSessionEnd", nullptr);
        if (!window) std::this_thread::sleep_for(milliseconds{20});
    }
    ASSERT_TRUE(window);
    // Asked first: the program never stands in the way, and nothing ends yet.
    EXPECT_EQ(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0), TRUE);
    // Another program refused: the session goes on.
    ::SendMessageW(window, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(ends.load(), 0);
    // It ends: reported once; the window holds the system back for a while
    // so that the program can keep what it has.
    const auto start = steady_clock::now();
    ::SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(ends.load(), 1);
    EXPECT_GE(steady_clock::now() - start, seconds{3});
}

}  // namespace
}  // namespace dayweave
