// Idle resident memory of the real program with its window shown, next to a
// bare wish showing a 1000 x 700 window, both started in the same run. The
// program's biggest mappings go to stderr, to see where the memory goes.
//
// The program gets a private session bus with a StatusNotifierWatcher on it,
// as a panel runs one: the measurement waits until the program's tray icon is
// registered there (counter `tray` 1), so it always counts the tray.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/child_process.hpp"
#include "support/sni_test_watcher.hpp"
#include "support/test_support.hpp"
#include "support/x11_test_window.hpp"

namespace dayweave {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::ChildProcess;

const char* const WISH_TITLE = "bare wish 1000x700";

// "VmRSS:   26584 kB" -> 26584; 0 when the field is missing.
long kilobytes_field(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

long rss_kb(pid_t pid) { return kilobytes_field("/proc/" + std::to_string(pid) + "/status", "VmRSS"); }
long pss_kb(pid_t pid) { return kilobytes_field("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss"); }

// User plus system clock ticks the process has used so far.
long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

// Idle: neither CPU time nor resident size changed for a whole second.
bool wait_until_idle(pid_t pid, milliseconds timeout) {
    long ticks = -1, rss = -1;
    int quiet = 0;
    for (auto end = steady_clock::now() + timeout; steady_clock::now() < end;) {
        long t = cpu_ticks(pid), r = rss_kb(pid);
        quiet = t == ticks && r == rss ? quiet + 1 : 0;
        if (quiet >= 10) return true;
        ticks = t;
        rss = r;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool wait_for_viewable(testing::XTestClient& x, const std::string& title) {
    return testing::wait_for([&] { return x.viewable_toplevel(title) != 0; }, 15000);
}

// True once the watcher holds a registration from a bus connection of
// process `pid`, before `timeout`.
bool item_registered_by(testing::TestWatcher& watcher, const std::string& address, pid_t pid,
                        milliseconds timeout) {
    auto registrations = watcher.wait_registrations(1, timeout);
    if (!registrations) return false;
    testing::BusClient bus(address);
    for (const auto& registration : *registrations) {
        auto reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", g_variant_new("(s)", registration.sender.c_str()));
        if (!reply) continue;
        guint32 value = 0;
        g_variant_get(reply->get(), "(u)", &value);
        if (static_cast<pid_t>(value) == pid) return true;
    }
    return false;
}

// Resident kilobytes per mapped file (or [heap], [anon] ...), largest first.
std::vector<std::pair<std::string, long>> rss_by_mapping(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long> sizes;
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            sizes[current] += std::stol(line.substr(4));
            continue;
        }
        // A mapping's first line: "start-end perms offset dev inode [name]".
        if (line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0])) || line.find('-') > 16) continue;
        std::istringstream fields(line);
        std::string skip, name;
        for (int i = 0; i < 5; ++i) fields >> skip;
        std::getline(fields >> std::ws, name);
        current = name.empty() ? "[anon]" : fs::path(name).filename().string();
    }
    std::vector<std::pair<std::string, long>> sorted(sizes.begin(), sizes.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}

void BM_IdleMemoryNextToBareWish(benchmark::State& state) {
    for (auto _ : state) {
        // The program's session bus, with a panel that shows its tray icon.
        testing::PrivateBus bus;
        testing::TestWatcher watcher{bus.address()};
        std::string home = testing::make_temp_dir("dayweave-bench-home");
        // Its own runtime folder: the channel of a Dayweave the user runs stays apart.
        std::string runtime = testing::make_temp_dir("dayweave-bench-run");
        std::string script = home + "/bare.tcl";
        testing::write_file(script, std::string("wm title . {") + WISH_TITLE + "}\nwm geometry . 1000x700\n");
        {
            // The icons lie beside the program, as for the end-to-end tests.
            ChildProcess app({DAYWEAVE_APP_PATH}, {{"HOME", home}, {"XDG_RUNTIME_DIR", runtime}}, DAYWEAVE_BUILD_DIR);
            ChildProcess wish({"wish", script}, {{"HOME", home}}, home);
            testing::XTestClient x;
            bool shown = wait_for_viewable(x, "Dayweave") && wait_for_viewable(x, WISH_TITLE);
            bool tray = item_registered_by(watcher, bus.address(), app.pid(), 10s);
            bool idle = shown && wait_until_idle(app.pid(), 20s) && wait_until_idle(wish.pid(), 20s);
            if (!idle) {
                state.SkipWithError(shown ? "the processes did not become idle" : "a window did not appear");
                fs::remove_all(home);
                fs::remove_all(runtime);
                return;
            }
            long app_rss = rss_kb(app.pid()), wish_rss = rss_kb(wish.pid());
            long app_pss = pss_kb(app.pid()), wish_pss = pss_kb(wish.pid());
            state.counters["app_rss_MiB"] = app_rss / 1024.0;
            state.counters["wish_rss_MiB"] = wish_rss / 1024.0;
            state.counters["rss_ratio"] = static_cast<double>(app_rss) / static_cast<double>(wish_rss);
            state.counters["app_pss_MiB"] = app_pss / 1024.0;
            state.counters["wish_pss_MiB"] = wish_pss / 1024.0;
            state.counters["pss_ratio"] = static_cast<double>(app_pss) / static_cast<double>(wish_pss);
            state.counters["tray"] = tray ? 1 : 0;
            if (!tray) {
                state.SkipWithError("the program's tray icon did not register");
                fs::remove_all(home);
                fs::remove_all(runtime);
                return;
            }
            state.SetLabel("tray registered; limit rss_ratio 2");

            auto mappings = rss_by_mapping(app.pid());
            std::fprintf(stderr, "dayweave_app resident kB by mapping (VmRSS %ld kB):\n", app_rss);
            for (size_t i = 0; i < std::min<size_t>(mappings.size(), 15); ++i)
                std::fprintf(stderr, "  %8ld  %s\n", mappings[i].second, mappings[i].first.c_str());
        }
        fs::remove_all(home);
        fs::remove_all(runtime);
    }
}
BENCHMARK(BM_IdleMemoryNextToBareWish)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
