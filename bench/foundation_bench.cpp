// Figures later work compares against: a sampler pass on the real backend
// and the program's start-up time (its memory: memory_bench.cpp).
#include <benchmark/benchmark.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "capture/sampler.hpp"
#include "platform/platform.hpp"
#include "store/settings_manager.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::XTestClient;

// Moves on one block per pass and never sleeps, so every pass inserts.
class SteppingClock : public Clock {
public:
    LocalTime now() override { return t; }
    void sleep(double) override { t += std::chrono::minutes(5); }
    LocalTime t = make_local_time(2024, 1, 1, 0, 0, 30);
};

struct SamplerFixture {
    XTestClient x;
    std::string dir = testing::make_temp_dir("dayweave-bench");
    std::string db = dir + "/bench.db";
    std::unique_ptr<Platform> platform = make_platform();
    SteppingClock clock;
    SamplerFixture() {
        settings_manager::setup_database(db);
        x.set_active(x.create_window("Benchmark – Fenster mit Umlauten äöü"));
    }
    ~SamplerFixture() {
        x.clear_active();
        fs::remove_all(dir);
    }
};

// One pass: the three window and process queries, then the insert with its
// commit. insert_share is the part of the pass spent storing.
void BM_SamplerPass(benchmark::State& state) {
    SamplerFixture f;
    Sampler sampler(*f.platform, f.clock, f.db);
    double sampling = 0, storing = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ActivityEvent record = sampler.sample(f.clock.now());
        auto t1 = std::chrono::steady_clock::now();
        sampler.store(record);
        auto t2 = std::chrono::steady_clock::now();
        f.clock.sleep(0);
        sampling += std::chrono::duration<double>(t1 - t0).count();
        storing += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["insert_share"] = storing / (sampling + storing);
}
BENCHMARK(BM_SamplerPass)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Waits for a viewable top-level window of that name; gives false on time-out.
bool wait_for_window(XTestClient& x, const std::string& name, int timeout_ms) {
    return testing::wait_for([&] { return x.viewable_toplevel(name) != 0; }, timeout_ms);
}

std::unique_ptr<ChildProcess> start_program(const std::string& home) {
    return std::make_unique<ChildProcess>(std::vector<std::string>{DAYWEAVE_APP_PATH},
                                          std::map<std::string, std::optional<std::string>>{{"HOME", home}},
                                          fs::path(DAYWEAVE_APP_PATH).parent_path().string());
}

void BM_StartToEventLoop(benchmark::State& state) {
    XTestClient x;
    std::string home = testing::make_temp_dir("dayweave-bench-home");
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        auto app = start_program(home);
        // The window is mapped from the first idle pass of the running loop.
        if (!wait_for_window(x, "Dayweave", 20000)) {
            state.SkipWithError("the window did not appear");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        app->signal(SIGTERM);
        app->wait(10000);
        testing::wait_for([&] { return x.find_toplevels("Dayweave").empty(); }, 5000);
    }
    fs::remove_all(home);
}
BENCHMARK(BM_StartToEventLoop)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
