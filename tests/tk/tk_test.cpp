#include "tk/tk.hpp"

#include <gtest/gtest.h>
#include <tk.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

TEST_F(TkTest, APreparedCallRunsWithItsNamedWordsAtEveryPlace) {
    interp.call({"canvas", ".c"});
    Word y, text;
    Call line{".c", "create", "line", 0, y, 100, y};
    Call label{".c", "create", "text", 5, y, "-text", text};
    for (int at : {10, 20}) {
        const Obj shared = Obj::integer(at);
        const long long l = interp.call(line.set(y, shared)).to_int(interp.raw());
        interp.run(label.set(y, shared).set(text, "Zeile " + std::to_string(at)));
        EXPECT_EQ(interp.call_string({".c", "coords", l}), "0.0 " + std::to_string(at) + ".0 100.0 " + std::to_string(at) + ".0");
    }
    std::vector<std::string> texts;
    for (const Obj& id : interp.call({".c", "find", "withtag", "all"}).elements())
        if (interp.call_string({".c", "type", id}) == "text") texts.push_back(interp.call_string({".c", "itemcget", id, "-text"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"Zeile 10", "Zeile 20"}));

    // A word not set yet, or one of another call, is refused.
    Word unset;
    Call waiting{".c", "create", "line", 0, 0, unset, 0};
    EXPECT_THROW(interp.run(waiting), TclError);
    EXPECT_THROW(line.set(unset, 1), std::logic_error);
    EXPECT_THROW(interp.call({".c", "create", "line", 0, 0, unset, 0}), TclError);
}

TEST_F(TkTest, APreparedCallWithAnEmptyWordKeepsNoReference) {
    const Obj shared = Obj::text("geteilt");
    const int before = shared.get()->refCount;
    EXPECT_THROW((Call{"list", shared, Obj()}), TclError);
    EXPECT_EQ(shared.get()->refCount, before);
    {
        Call held{"list", shared, shared};
        EXPECT_EQ(shared.get()->refCount, before + 2);
        EXPECT_EQ(interp.call(held).str(), "geteilt geteilt");
    }
    EXPECT_EQ(shared.get()->refCount, before);
}

// A colour or a font that Tk gives back when its last item goes costs
// requests to the X server when the next item asks for it again; held, the
// same deletion and drawing send fewer.
TEST_F(TkTest, AHeldColourOrFontOutlivesTheItemsThatUsedIt) {
#ifdef _WIN32
    GTEST_SKIP() << "Tk on Windows draws through GDI: its Display counts no requests (NextRequest), so there is "
                    "nothing that shows what a held colour or font saves";
#endif
    struct Case {
        const char* what;
        std::function<void()> item;
        std::vector<const char*> colors, fonts;
    };
    const std::vector<Case> cases{
        {"colour by name", [&] { interp.call({".c", "create", "line", 0, 0, 10, 10, "-fill", "white"}); }, {"white"}, {}},
        {"colour by number", [&] { interp.call({".c", "create", "line", 0, 0, 10, 10, "-fill", "#123456"}); },
         {"#123456"}, {}},
        {"font", [&] { interp.call({".c", "create", "text", 5, 5, "-text", "Ab", "-font", "Helvetica 31"}); }, {},
         {"Helvetica 31"}},
    };
    interp.call({"canvas", ".c"});
    interp.call({"pack", ".c"});
    interp.call({"update"});
    Display* display = Tk_Display(Tk_MainWindow(interp.raw()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests sent while every item goes and the same one comes back.
        auto requests_of_a_redraw = [&] {
            const unsigned long before = NextRequest(display);
            interp.call({".c", "delete", "all"});
            c.item();
            return NextRequest(display) - before;
        };
        c.item();
        const unsigned long unheld = requests_of_a_redraw();
        const HeldLook look(interp, ".c", c.colors, c.fonts);
        EXPECT_LT(requests_of_a_redraw(), unheld);
    }
}

// Names Tk cannot resolve are not held and leave no error behind; what can
// be resolved still is.
TEST_F(TkTest, AHeldLookSkipsWhatTkCannotResolve) {
    interp.call({"canvas", ".c"});
    const HeldLook look(interp, ".c", {"no such colour", "white"}, {"-nosuchoption 3"});
    EXPECT_EQ(interp.call_string({"set", "ok", "yes"}), "yes");
    EXPECT_EQ(Tcl_GetStringResult(interp.raw()), std::string());
    const HeldLook elsewhere(interp, ".nowhere", {"white"}, {});
}

TEST_F(TkTest, CallbackSeesItsArgumentsAndGivesAResult) {
    std::vector<std::string> seen;
    Command cmd = interp.command([&](CallContext& ctx) {
        for (int i = 1; i < ctx.size(); ++i) seen.push_back(ctx.arg(i));
        ctx.set_result(ctx.int_arg(1) * 2);
    });
    EXPECT_EQ(interp.call_int({cmd.name(), 21, "zwei Wörter"}), 42);
    EXPECT_EQ(seen, (std::vector<std::string>{"21", "zwei Wörter"}));
}

TEST_F(TkTest, ExceptionInCallbackBecomesTclErrorWithItsMessage) {
    Command cmd = interp.command([](CallContext&) { throw std::runtime_error("kaputt"); });
    try {
        interp.call({cmd.name()});
        FAIL() << "expected a Tcl error";
    } catch (const TclError& e) {
        EXPECT_STREQ(e.what(), "kaputt");
    }
    // Caught by a Tcl script like any Tcl error: the C++ exception never
    // crossed Tcl's frames.
    EXPECT_EQ(interp.call_int({"catch", cmd.name()}), 1);
}

TEST_F(TkTest, CallbackCanBreakEventProcessing) {
    Command cmd = interp.command([](CallContext& ctx) { ctx.set_break(); });
    interp.call({"proc", "::probe", "", tk::Obj::text("set code [catch {" + cmd.name() + "}]; return $code")});
    EXPECT_EQ(interp.call_int({"::probe"}), TCL_BREAK);
}

bool tcl_knows(Interp& interp, const std::string& name) {
    return !interp.call({"info", "commands", name}).elements().empty();
}

TEST_F(TkTest, DroppingTheHandleDeletesTheCommand) {
    int runs = 0;
    std::string name;
    {
        Command cmd = interp.command([&](CallContext&) { ++runs; });
        name = cmd.name();
        ASSERT_TRUE(tcl_knows(interp, name));
        EXPECT_TRUE(cmd.exists());
        interp.call({name});
        // Moved, the command stays with the new handle.
        Command moved = std::move(cmd);
        EXPECT_EQ(moved.name(), name);
        EXPECT_TRUE(tcl_knows(interp, name));
        interp.call({name});
    }
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(tcl_knows(interp, name));
    EXPECT_THROW(interp.call({name}), TclError);
    EXPECT_EQ(runs, 2);

    // Replacing a handle deletes the command it held.
    Command first = interp.command([](CallContext&) {});
    const std::string first_name = first.name();
    first = interp.command([](CallContext&) {});
    EXPECT_FALSE(tcl_knows(interp, first_name));
    EXPECT_TRUE(tcl_knows(interp, first.name()));
}

TEST_F(TkTest, ABindingCanNotReachACallbackWhoseOwnerIsGone) {
    // The owner keeps the command; the binding only knows its name.
    struct Owner {
        int runs = 0;
        Command on_event;
    };
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    owner->on_event = interp.command([raw](CallContext&) { ++raw->runs; });
    interp.call({"frame", ".f", "-width", 50, "-height", 50});
    interp.call({"pack", ".f"});
    interp.call({"bind", ".f", "<<Ping>>", owner->on_event.name()});
    interp.call({"update"});
    interp.call({"event", "generate", ".f", "<<Ping>>"});
    EXPECT_EQ(owner->runs, 1);

    DiagCapture capture;
    owner.reset();
    interp.call({"event", "generate", ".f", "<<Ping>>"});
    // The binding meets an unknown command: a background error, not a call.
    ASSERT_TRUE(interp.run_until([&] { return !capture.lines().empty(); }, 2000));
    EXPECT_NE(capture.lines().front().find("invalid command name"), std::string::npos);
}

TEST_F(TkTest, AHandleOutlivingItsCommandOrInterpreterIsHarmless) {
    Command renamed = interp.command([](CallContext&) {});
    interp.call({"rename", renamed.name(), ""});  // Tcl deletes it first
    EXPECT_FALSE(renamed.exists());
    renamed.reset();

    // A callback may drop its own handle while it runs.
    std::optional<Command> self;
    self = interp.command([&](CallContext& ctx) {
        self.reset();
        ctx.set_result(7);
    });
    const std::string self_name = self->name();
    EXPECT_EQ(interp.call_int({self_name}), 7);
    EXPECT_FALSE(tcl_knows(interp, self_name));

    Command survivor;
    {
        Interp other;
        survivor = other.command([](CallContext&) {});
        EXPECT_TRUE(survivor.exists());
    }
    EXPECT_FALSE(survivor.exists());  // the interpreter took it along; dropping the handle does nothing
}

TEST_F(TkTest, FailureInBindingIsPrintedAndLoopGoesOn) {
    DiagCapture capture;
    Command bad = interp.command([](CallContext&) { throw std::runtime_error("Bindung kaputt"); });
    int good_runs = 0;
    Command good = interp.command([&](CallContext&) { ++good_runs; });
    interp.call({"frame", ".f", "-width", 50, "-height", 50});
    interp.call({"pack", ".f"});
    interp.call({"bind", ".f", "<<Bad>>", bad.name()});
    interp.call({"bind", ".f", "<<Good>>", good.name()});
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

// Tells a waiting thread each time Tcl_DoOneEvent is about to block.
struct LoopWaits {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    static void setup(ClientData data, int) {
        auto* self = static_cast<LoopWaits*>(data);
        {
            std::lock_guard lock(self->mutex);
            ++self->count;
        }
        self->changed.notify_all();
    }
    static void check(ClientData, int) {}
};

TEST_F(TkTest, PostedWorkWakesABlockedEventLoop) {
    // The loop waits in Tcl_DoOneEvent without a timeout; the post alone must
    // wake it. The worker posts once the loop has gone to wait.
    LoopWaits waits;
    Tcl_CreateEventSource(LoopWaits::setup, LoopWaits::check, &waits);
    bool ran = false;
    bool gave_up = false;
    Poster poster = interp.poster();
    std::thread worker([&] {
        std::unique_lock lock(waits.mutex);
        waits.changed.wait(lock, [&] { return waits.count > 0; });
        lock.unlock();
        poster.post([&] { ran = true; });
    });
    // A lost wake-up ends the wait here, not at the test's time-out.
    TimerId watchdog = interp.after(5000, [&] { gave_up = true; });
    while (!ran && !gave_up) Tcl_DoOneEvent(TCL_ALL_EVENTS);
    worker.join();
    Tcl_DeleteEventSource(LoopWaits::setup, LoopWaits::check, &waits);
    interp.cancel(watchdog);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(gave_up);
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
    // Posted after it to the same thread: once this has run, so has the other's turn.
    bool marker = false;
    next.poster().post([&] { marker = true; });
    ASSERT_TRUE(next.run_until([&] { return marker; }, 2000));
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
