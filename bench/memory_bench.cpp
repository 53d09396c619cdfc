// Idle resident memory of the real program with its window shown, next to a
// bare wish showing a 1000 x 700 window, both started in the same run. The
// program's biggest mappings go to stderr, to see where the memory goes.
//
// The tray counts when a StatusNotifierWatcher is on the session bus: the
// measurement then waits until the program's item is registered there
// (counter `tray` 1). Without a watcher (the plain test session) it measures
// the program without its tray icon (`tray` 0).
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
    return testing::wait_for([&] {
        for (xcb_window_t w : x.find_toplevels(title))
            if (x.is_viewable(w)) return true;
        return false;
    }, 15000);
}

GVariant* bus_call(GDBusConnection* bus, const char* destination, const char* path, const char* interface,
                   const char* method, GVariant* parameters) {
    return g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

// The watcher's unique name, or empty when no watcher is on the session bus.
std::string watcher_owner(GDBusConnection* bus) {
    GVariant* reply = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetNameOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
    if (!reply) return {};
    const char* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string result = owner;
    g_variant_unref(reply);
    return result;
}

// True when one of the watcher's registered items ("name" or "name/path") is
// served by a bus connection of process `pid`.
bool item_registered_by(GDBusConnection* bus, const std::string& watcher, pid_t pid) {
    GVariant* reply = bus_call(bus, watcher.c_str(), "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                               "Get", g_variant_new("(ss)", "org.kde.StatusNotifierWatcher",
                                                    "RegisteredStatusNotifierItems"));
    if (!reply) return false;
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    bool found = false;
    GVariantIter items;
    g_variant_iter_init(&items, boxed);
    const char* item = nullptr;
    while (!found && g_variant_iter_next(&items, "&s", &item)) {
        std::string name = std::string(item).substr(0, std::string(item).find('/'));
        GVariant* owner_pid = bus_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                       "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()));
        if (!owner_pid) continue;
        guint32 value = 0;
        g_variant_get(owner_pid, "(u)", &value);
        found = static_cast<pid_t>(value) == pid;
        g_variant_unref(owner_pid);
    }
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return found;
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
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string watcher = bus ? watcher_owner(bus) : "";

    for (auto _ : state) {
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
            bool tray = !watcher.empty() && testing::wait_for([&] {
                return item_registered_by(bus, watcher, app.pid());
            }, 10000);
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
            state.SetLabel(tray ? "tray registered; limit rss_ratio 2" : "no StatusNotifierWatcher: without tray; limit rss_ratio 2");

            auto mappings = rss_by_mapping(app.pid());
            std::fprintf(stderr, "dayweave_app resident kB by mapping (VmRSS %ld kB):\n", app_rss);
            for (size_t i = 0; i < std::min<size_t>(mappings.size(), 15); ++i)
                std::fprintf(stderr, "  %8ld  %s\n", mappings[i].second, mappings[i].first.c_str());
        }
        fs::remove_all(home);
        fs::remove_all(runtime);
    }
    if (bus) g_object_unref(bus);
}
BENCHMARK(BM_IdleMemoryNextToBareWish)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
