// The null backend: a desktop with nothing on it, a channel inside the
// process and a clock that stands still, chosen by name or by a test.
#include "platform/null/null_platform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "capture/sampler.hpp"
#include "common/fs_path.hpp"
#include "platform/platform_kind.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::ScopedEnv;

TEST(PlatformKindTest, TheEnvironmentNamesTheBackend) {
    const struct {
        std::optional<std::string> value;
        PlatformKind kind;
    } cases[] = {{std::nullopt, PlatformKind::native}, {"", PlatformKind::native}, {"null", PlatformKind::null}};
    for (const auto& c : cases) {
        ScopedEnv env("DAYWEAVE_PLATFORM", c.value);
        EXPECT_EQ(platform_kind_from_environment(), c.kind) << c.value.value_or("(unset)");
    }
    for (const std::string wrong : {"NULL", "nul", "x11 "}) {
        ScopedEnv env("DAYWEAVE_PLATFORM", wrong);
        try {
            platform_kind_from_environment();
            ADD_FAILURE() << wrong << " taken";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "DAYWEAVE_PLATFORM=" + wrong + " ist unbekannt (möglich: null)");
        }
    }
}

// The plain factory is the one the program uses, so the environment must
// reach it: a whole test run or program start can then go without a desktop.
TEST(PlatformKindTest, ThePlainFactoryFollowsTheEnvironment) {
    {
        ScopedEnv env("DAYWEAVE_PLATFORM", std::string("null"));
        EXPECT_NE(dynamic_cast<NullPlatform*>(make_platform().get()), nullptr);
        // Tests of the desktop itself still reach it.
        EXPECT_EQ(dynamic_cast<NullPlatform*>(make_native_platform().get()), nullptr);
        EXPECT_EQ(dynamic_cast<NullPlatform*>(make_platform(PlatformKind::native).get()), nullptr);
    }
    {
        ScopedEnv env("DAYWEAVE_PLATFORM", std::nullopt);
        EXPECT_EQ(dynamic_cast<NullPlatform*>(make_platform().get()), nullptr);
    }
    {
        ScopedEnv env("DAYWEAVE_PLATFORM", std::string("nul"));
        EXPECT_THROW(make_platform(), std::runtime_error);
    }
}

TEST(NullPlatformTest, HasNoWindowsProcessesIconsOrApplications) {
    std::unique_ptr<Platform> platform = make_platform(PlatformKind::null);
    ASSERT_NE(dynamic_cast<NullPlatform*>(platform.get()), nullptr);
    EXPECT_FALSE(platform->get_foreground_window());
    EXPECT_THROW(platform->get_window_process_id(7), ProcessGoneError);
    EXPECT_THROW(platform->get_process_executable(4242), ProcessGoneError);
    EXPECT_FALSE(platform->app_icon_rgba32("/usr/bin/werkzeug", 7));
    platform->enable_dark_title_bar({".", 1});
    platform->mark_window_owner({".", 1});
    EXPECT_THROW(platform->shell_open("/tmp"), std::runtime_error);
}

// One entry per platform object, in memory: every entry object of it reads
// and changes the same one, and another platform has its own.
TEST(NullPlatformTest, TheAutostartEntryLivesInMemoryOncePerPlatform) {
    NullPlatform platform;
    const std::unique_ptr<AutostartEntry> entry = platform.autostart_entry();
    EXPECT_FALSE(entry->exists());
    EXPECT_FALSE(platform.autostart());
    entry->write("/opt/Dayweave/dayweave", "/home/jürgen", "Zeiterfassung");
    EXPECT_TRUE(platform.autostart_entry()->exists());
    EXPECT_EQ(platform.autostart(), (NullAutostart{"/opt/Dayweave/dayweave", "/home/jürgen", "Zeiterfassung"}));
    EXPECT_FALSE(NullPlatform().autostart_entry()->exists());
    platform.autostart_entry()->write("/opt/neu", "/", "zweite");
    EXPECT_EQ(platform.autostart(), (NullAutostart{"/opt/neu", "/", "zweite"}));
    EXPECT_FALSE(entry->remove());
    EXPECT_FALSE(entry->exists());
    EXPECT_FALSE(platform.autostart_entry()->exists());
    EXPECT_FALSE(entry->remove()) << "removing what is not there is no failure";
}

TEST(FixedClockTest, StandsStillAndSleepingMovesItWithoutWaiting) {
    FixedClock clock(make_local_time(2024, 3, 7, 10, 3, 20.5));
    EXPECT_EQ(format_timestamp(clock.now()), "2024-03-07 10:03:20");
    std::this_thread::sleep_for(milliseconds{20});
    EXPECT_EQ(clock.now(), make_local_time(2024, 3, 7, 10, 3, 20.5)) << "the wall clock moved on, it did not";
    const auto before = steady_clock::now();
    clock.sleep(100.5);
    EXPECT_LT(steady_clock::now() - before, seconds{1});
    EXPECT_EQ(clock.now(), make_local_time(2024, 3, 7, 10, 5, 1));
    clock.sleep(-3);
    clock.sleep(0);
    EXPECT_EQ(clock.now(), make_local_time(2024, 3, 7, 10, 5, 1));
    clock.set(make_local_time(2025, 1, 1));
    EXPECT_EQ(format_timestamp(clock.now()), "2025-01-01 00:00:00");
}

// The clock a program takes from the backend: the system's on the desktop; on
// the null backend one that stands at the moment it was made, while a sleep
// on it really takes as long as asked.
TEST(FixedClockTest, TheNullBackendsProgramClockStandsAtItsStartAndWaitsWhenSlept) {
    EXPECT_NE(dynamic_cast<SystemClock*>(make_clock(PlatformKind::native).get()), nullptr);
    const LocalTime before_made = SystemClock().now();
    std::unique_ptr<Clock> clock = make_clock(PlatformKind::null);
    const LocalTime after_made = SystemClock().now();
    ASSERT_NE(dynamic_cast<FixedClock*>(clock.get()), nullptr);
    const LocalTime at = clock->now();
    EXPECT_TRUE(before_made <= at && at <= after_made) << format_timestamp(at);
    const auto before = steady_clock::now();
    clock->sleep(0.3);
    EXPECT_GE(steady_clock::now() - before, milliseconds{300});
    EXPECT_EQ(clock->now(), at) << "sleeping moved the time";
    clock->sleep(-1);
    EXPECT_EQ(clock->now(), at);
}

TEST(NullPlatformTest, TheSamplerRecordsTheIdleDefaultsBlockByBlock) {
    testing::TempHome home;
    testing::DiagCapture capture;
    app_config::load();
    settings_manager::setup_database();
    std::unique_ptr<Platform> platform = make_platform(PlatformKind::null);
    FixedClock clock(make_local_time(2024, 3, 7, 10, 3, 20.5));
    Sampler sampler(*platform, clock, app_config::DB_PATH());
    sampler.run_pass();
    sampler.run_pass();
    EXPECT_EQ(format_timestamp(clock.now()), "2024-03-07 10:10:01");

    Database db(app_config::DB_PATH());
    std::vector<std::string> rows;
    for (auto& r : db.query("SELECT app_name, window_title, start_time, end_time, exe_path IS NULL "
                            "FROM activity_events ORDER BY start_time"))
        rows.push_back(as_text(r[0]) + " | " + as_text(r[1]) + " | " + as_text(r[2]) + " | " + as_text(r[3]) +
                       " | " + std::to_string(std::get<std::int64_t>(r[4])));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "System | Inaktiv / Kein Fenster | 2024-03-07 10:00:00 | 2024-03-07 10:05:00 | 1",
                        "System | Inaktiv / Kein Fenster | 2024-03-07 10:05:00 | 2024-03-07 10:10:00 | 1"}));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{});
}

// The time without input is whatever was set last, from any thread; the
// sampler sees it at its next block.
TEST(NullPlatformTest, TheIdleTimeIsWhatWasSetAndTheSamplerRecordsAwayByIt) {
    testing::TempHome home;
    app_config::load();
    settings_manager::setup_database();
    NullPlatform platform;
    EXPECT_FALSE(platform.idle_time()) << "nothing set: the system can't say";
    std::thread([&] { platform.set_idle_time(minutes{12}); }).join();
    EXPECT_EQ(platform.idle_time(), milliseconds{minutes{12}});

    FixedClock clock(make_local_time(2024, 3, 7, 10, 3, 20.5));
    Sampler sampler(platform, clock, app_config::DB_PATH());
    sampler.run_pass();
    platform.set_idle_time(std::nullopt);
    sampler.run_pass();
    Database db(app_config::DB_PATH());
    std::vector<std::string> rows;
    for (auto& r : db.query("SELECT app_name, window_title FROM activity_events ORDER BY start_time"))
        rows.push_back(as_text(r[0]) + " | " + as_text(r[1]));
    EXPECT_EQ(rows, (std::vector<std::string>{"Abwesend | Keine Eingabe seit 12 min",
                                              "System | Inaktiv / Kein Fenster"}));
}

// ---- The in-memory channel --------------------------------------------------------

std::string unique_name() {
    static std::atomic<int> counter{0};
    return "null-channel-" + std::to_string(++counter);
}

TEST(NullInstanceChannelTest, OneHolderPerNameAndFreeAgainOnceClosed) {
    const std::string name = unique_name();
    auto first = make_instance_channel(PlatformKind::null, name);
    auto second = make_instance_channel(PlatformKind::null, name);
    auto elsewhere = make_instance_channel(PlatformKind::null, unique_name());
    EXPECT_TRUE(first->claim());
    EXPECT_TRUE(first->claim()) << "the holder holds it still";
    EXPECT_FALSE(second->claim());
    EXPECT_TRUE(elsewhere->claim()) << "another name is another channel";
    first->close();
    first->close();
    EXPECT_TRUE(second->claim());
    second.reset();  // a channel gone gives the name up too
    EXPECT_TRUE(make_instance_channel(PlatformKind::null, name)->claim());
}

TEST(NullInstanceChannelTest, AHandOverReachesTheHoldersListenerAndWaitsForIt) {
    const std::string name = unique_name();
    auto holder = make_null_instance_channel(name);
    ASSERT_TRUE(holder->claim());
    std::atomic<int> focused{0};
    // A slow listener: the sender must still return only after it ran.
    std::thread listener([&] {
        holder->serve([&] {
            std::this_thread::sleep_for(milliseconds{50});
            ++focused;
        });
    });
    make_null_instance_channel(name)->send_focus();
    EXPECT_EQ(focused, 1);
    make_null_instance_channel(name)->send_focus();
    EXPECT_EQ(focused, 2);
    holder->close();
    listener.join();  // serve returns once closed
    EXPECT_EQ(focused, 2);
}

TEST(NullInstanceChannelTest, AHandOverFailsWithoutHolderAndWhenTheHolderDoesNotListen) {
    const std::string name = unique_name();
    try {
        make_null_instance_channel(name)->send_focus();
        ADD_FAILURE() << "sent without a holder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::connection_refused);
    }
    ChannelLimits limits;
    limits.send_time = milliseconds{200};
    auto holder = make_null_instance_channel(name, limits);
    ASSERT_TRUE(holder->claim());
    const auto before = steady_clock::now();
    try {
        make_null_instance_channel(name, limits)->send_focus();
        ADD_FAILURE() << "taken without a listener";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::timed_out);
    }
    EXPECT_GE(steady_clock::now() - before, milliseconds{200});
    EXPECT_LT(steady_clock::now() - before, seconds{5});
    // The message that was not taken does not reach a listener that comes later.
    std::atomic<int> focused{0};
    std::thread listener([&] { holder->serve([&] { ++focused; }); });
    std::this_thread::sleep_for(milliseconds{100});
    holder->close();
    listener.join();
    EXPECT_EQ(focused, 0);
}

TEST(NullInstanceChannelTest, ClosingWhileAHandOverWaitsEndsItAtOnce) {
    const std::string name = unique_name();
    auto holder = make_null_instance_channel(name);
    ASSERT_TRUE(holder->claim());
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds{100});
        holder->close();
    });
    const auto before = steady_clock::now();
    EXPECT_THROW(make_null_instance_channel(name)->send_focus(), std::system_error);
    EXPECT_LT(steady_clock::now() - before, milliseconds{2500}) << "well before the send time of 3 s";
    closer.join();
    // A listener started on a closed channel returns at once.
    holder->serve([] { ADD_FAILURE() << "focus on a closed channel"; });
}

TEST(NullTrayTest, HasNoHostAndCallsNothing) {
    bool posted = false;
    bool host_changed = false;
    auto tray = make_tray(
        PlatformKind::null, "Dayweave", RgbaImage{1, 1, {0, 0, 0, 0}}, "Dayweave",
        {{"Anzeigen", [&] { posted = true; }, true}}, [&](std::function<void()> f) { f(); },
        [&](bool) { host_changed = true; });
    EXPECT_FALSE(tray->host_present());
    tray->stop();
    tray->stop();
    EXPECT_FALSE(posted);
    EXPECT_FALSE(host_changed);
}

}  // namespace
}  // namespace dayweave
