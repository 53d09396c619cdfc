#include "tk/tk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/test_support.hpp"

namespace dayweave::tk {
namespace {

using dayweave::testing::DiagCapture;

class TkTest : public ::testing::Test {
protected:
    Interp interp;
};

TEST_F(TkTest, OutsideTextIsOneWordAndNeverRuns) {
    std::string dir = dayweave::testing::make_temp_dir("dayweave-tk");
    std::string marker = dir + "/x";
    std::string hostile = "[exec touch " + marker + "] {$HOME} ;";
    interp.call({"canvas", ".c"});
    long long item = interp.call_int({".c", "create", "text", 10, 10, "-text", hostile});
    EXPECT_EQ(interp.call_string({".c", "itemcget", item, "-text"}), hostile);
    interp.call({"update"});
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::filesystem::remove_all(dir);
}

TEST_F(TkTest, Utf8RoundTripsThroughWidgetsIncludingAstralPlaneAndNul) {
    const std::vector<std::string> texts = {
        "Größe – Übersicht",
        "日本語のタイトル",
        "Bericht 😀 fertig 🚀",
        std::string("mit\0Null", 8),
        "\"quotes\" and \\backslash\\ and }unbalanced{",
    };
    interp.call({"canvas", ".c"});
    for (const auto& text : texts) {
        long long item = interp.call_int({".c", "create", "text", 0, 0, "-text", text});
        EXPECT_EQ(interp.call_string({".c", "itemcget", item, "-text"}), text);
        interp.call({"set", "::v", text});
        EXPECT_EQ(interp.call_string({"set", "::v"}), text);
    }
    // Character counts are Tcl's business; a non-BMP character must not
    // swallow its neighbours.
    EXPECT_EQ(interp.call_string({"string", "range", "Aä😀Z", 0, 1}), "Aä");
}

TEST_F(TkTest, TypedResults) {
    EXPECT_EQ(interp.call_int({"expr", "6 * 7"}), 42);
    EXPECT_DOUBLE_EQ(interp.call_double({"expr", "1.5 + 1"}), 2.5);
    EXPECT_EQ(interp.call_int({"expr", "1 << 40"}), 1LL << 40);
    EXPECT_THROW(interp.call({"no_such_command"}), TclError);
    EXPECT_THROW(interp.call({"set", "::s", "abc"}).to_int(), TclError);
}

TEST_F(TkTest, CallbackSeesItsArgumentsAndGivesAResult) {
    std::vector<std::string> seen;
    std::string cmd = interp.command([&](CallContext& ctx) {
        for (int i = 1; i < ctx.size(); ++i) seen.push_back(ctx.arg(i));
        ctx.set_result(ctx.int_arg(1) * 2);
    });
    EXPECT_EQ(interp.call_int({cmd, 21, "zwei Wörter"}), 42);
    EXPECT_EQ(seen, (std::vector<std::string>{"21", "zwei Wörter"}));
}

TEST_F(TkTest, ExceptionInCallbackBecomesTclErrorWithItsMessage) {
    std::string cmd = interp.command([](CallContext&) { throw std::runtime_error("kaputt"); });
    try {
        interp.call({cmd});
        FAIL() << "expected a Tcl error";
    } catch (const TclError& e) {
        EXPECT_STREQ(e.what(), "kaputt");
    }
    // Caught by a Tcl script like any Tcl error: the C++ exception never
    // crossed Tcl's frames.
    EXPECT_EQ(interp.call_int({"catch", cmd}), 1);
}

TEST_F(TkTest, CallbackCanBreakEventProcessing) {
    std::string cmd = interp.command([](CallContext& ctx) { ctx.set_break(); });
    interp.call({"proc", "::probe", "", tk::Obj::text("set code [catch {" + cmd + "}]; return $code")});
    EXPECT_EQ(interp.call_int({"::probe"}), TCL_BREAK);
}

TEST_F(TkTest, FailureInBindingIsPrintedAndLoopGoesOn) {
    DiagCapture capture;
    std::string bad = interp.command([](CallContext&) { throw std::runtime_error("Bindung kaputt"); });
    int good_runs = 0;
    std::string good = interp.command([&](CallContext&) { ++good_runs; });
    interp.call({"frame", ".f", "-width", 50, "-height", 50});
    interp.call({"pack", ".f"});
    interp.call({"bind", ".f", "<<Bad>>", bad});
    interp.call({"bind", ".f", "<<Good>>", good});
    interp.call({"update"});
    interp.call({"event", "generate", ".f", "<<Bad>>", "-when", "tail"});
    interp.call({"event", "generate", ".f", "<<Good>>", "-when", "tail"});
    EXPECT_TRUE(interp.run_until([&] { return good_runs == 1; }, 2000));
    interp.run_until([&] { return !capture.lines().empty(); }, 1000);
    ASSERT_FALSE(capture.lines().empty());
    EXPECT_NE(capture.lines().front().find("Bindung kaputt"), std::string::npos);
}

TEST_F(TkTest, TimersFireOnceInOrderAndCanBeCancelled) {
    std::vector<int> fired;
    interp.after(30, [&] { fired.push_back(2); });
    interp.after(0, [&] { fired.push_back(1); });
    TimerId cancelled = interp.after(10, [&] { fired.push_back(99); });
    EXPECT_TRUE(interp.pending(cancelled));
    interp.cancel(cancelled);
    EXPECT_EQ(cancelled, 0u);
    EXPECT_TRUE(interp.run_until([&] { return fired.size() >= 2; }, 2000));
    interp.run_until([] { return false; }, 50);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    interp.cancel(cancelled);  // harmless on an empty id
}

TEST_F(TkTest, FailingTimerIsPrintedAndLaterTimersStillRun) {
    DiagCapture capture;
    bool later = false;
    interp.after(0, [] { throw std::runtime_error("Timer kaputt"); });
    interp.after(5, [&] { later = true; });
    EXPECT_TRUE(interp.run_until([&] { return later; }, 2000));
    EXPECT_EQ(capture.count("Fehler in einem Timer: Timer kaputt"), 1u);
}

TEST_F(TkTest, PostFromOtherThreadsRunsOnTheGuiThreadInOrder) {
    const auto gui = std::this_thread::get_id();
    std::vector<int> order;
    bool all_on_gui = true;
    Poster poster = interp.poster();
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            poster.post([&, i] {
                all_on_gui = all_on_gui && std::this_thread::get_id() == gui;
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(interp.run_until([&] { return order.size() == 100; }, 3000));
    EXPECT_TRUE(all_on_gui);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST_F(TkTest, PostedWorkWakesABlockedEventLoop) {
    // The loop sleeps in Tcl_DoOneEvent without a timeout; the post alone must wake it.
    bool ran = false;
    Poster poster = interp.poster();
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        poster.post([&] { ran = true; });
    });
    auto begin = std::chrono::steady_clock::now();
    while (!ran) Tcl_DoOneEvent(TCL_ALL_EVENTS);
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(TkLifetime, WorkPostedToADeletedInterpreterIsDropped) {
    bool ran = false;
    Poster poster;
    {
        Interp interp;
        poster = interp.poster();
    }
    Interp next;
    poster.post([&] { ran = true; });
    next.run_until([] { return false; }, 100);
    EXPECT_FALSE(ran);
}

TEST(TkLifetime, MainLoopEndsWhenTheMainWindowIsDestroyed) {
    Interp interp;
    interp.after(20, [&] { interp.call({"destroy", "."}); });
    interp.main_loop();
    EXPECT_FALSE(interp.main_window_exists());
}

}  // namespace
}  // namespace dayweave::tk
