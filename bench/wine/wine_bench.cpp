// Dayweave under wine next to a bare wish cross-built from the same Tk: the
// time from `wine <exe>` to the first top-level window of the main window's
// size being mapped, and the resident memory (RSS and PSS) of the Windows
// process after it has sat idle with that window shown.
//
// Both run in the same wine session (one Xvfb, prefix, wineserver and virtual
// desktop), one at a time, in alternating order, and are measured the same
// way from outside: under the virtual desktop every wine top-level window is
// an X child of the desktop's X window, carrying the exe's name as WM_CLASS,
// so the signal is the MapNotify of such a child at least WxH large. The
// Windows process is found in /proc by its exe's name and this WINEPREFIX.
//
//   wine_bench --runs N --idle SECONDS --size WxH --log FOLDER
//              --wish EXE SCRIPT [--bare EXE] --app EXE DATA_FOLDER
// DATA_FOLDER (a Linux path) is removed before each start of the program, so
// every start is a first start. Prints one line per run, then the medians and
// the median of the per-run ratios program / reference; the targets are
// against wish (exit status 2 when one is missed).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "wine_bench: %s\n", text.c_str());
    std::exit(1);
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Program {
    std::string label;
    fs::path exe;
    std::vector<std::string> arguments;
    std::optional<fs::path> data_folder;  // removed before every start
};

struct Sample {
    double start_ms = 0;
    double rss_mb = 0;
    double pss_mb = 0;
};

// Watches the X server for the mapping of a wine top-level window.
class MapWatcher {
public:
    MapWatcher() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) fail("keine Verbindung zum X-Server (DISPLAY)");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        watch(root_);
        // The wine desktop is a child of the root, which the session starts
        // beside this program: wait until it is shown, so that no window
        // inside it is missed.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (!desktop_shown()) {
            if (Clock::now() > deadline) fail("kein wine-Desktop nach 30 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        xcb_flush(connection_);
    }
    ~MapWatcher() { xcb_disconnect(connection_); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    // Forgets what happened before a start.
    void drain() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) on_event(event, "", 0, 0);
    }

    // Waits until a window of the exe named `instance` at least w x h large is
    // mapped; false after the deadline.
    bool wait_for(const std::string& instance, unsigned w, unsigned h, Clock::time_point deadline) {
        const int fd = xcb_get_file_descriptor(connection_);
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
                if (on_event(event, instance, w, h)) return true;
            if (xcb_connection_has_error(connection_)) fail("die Verbindung zum X-Server ist abgebrochen");
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

private:
    // Watches every child of the root; true once explorer's desktop is mapped.
    bool desktop_shown() {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) fail("der Fensterbaum ist nicht lesbar");
        const xcb_window_t* children = xcb_query_tree_children(tree);
        bool shown = false;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            watch(children[i]);
            shown = shown || (lower(instance_of(children[i])) == "explorer.exe" && viewable(children[i]));
        }
        std::free(tree);
        return shown;
    }

    void watch(xcb_window_t window) {
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    }

    bool on_event(xcb_generic_event_t* event, const std::string& instance, unsigned w, unsigned h) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (created->parent == root_) {
                watch(created->window);
                xcb_flush(connection_);
            }
            return false;
        }
        if (type != XCB_MAP_NOTIFY || instance.empty()) return false;
        const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        if (lower(instance_of(window)) != instance || !large_enough(window, w, h)) return false;
        main_window_ = window;
        return true;
    }

public:
    // The titles of the exe's other windows on screen inside the desktop (a
    // dialog on the first start would be one, and would skew the figures).
    std::vector<std::string> other_windows_shown(const std::string& instance) {
        std::vector<std::string> titles;
        for (xcb_window_t desktop : children_of(root_))
            for (xcb_window_t window : children_of(desktop)) {
                if (window == main_window_ || lower(instance_of(window)) != instance || !viewable(window)) continue;
                xcb_get_property_reply_t* reply = xcb_get_property_reply(
                    connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
                    nullptr);
                titles.emplace_back(reply ? std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                                        static_cast<std::size_t>(xcb_get_property_value_length(reply)))
                                          : std::string("?"));
                std::free(reply);
            }
        return titles;
    }

private:
    std::vector<xcb_window_t> children_of(xcb_window_t window) {
        std::vector<xcb_window_t> children;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (!tree) return children;
        const xcb_window_t* c = xcb_query_tree_children(tree);
        children.assign(c, c + xcb_query_tree_children_length(tree));
        std::free(tree);
        return children;
    }

    bool viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    }

    // The first half of WM_CLASS, which wine sets to the exe's name.
    std::string instance_of(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
            nullptr);
        if (!reply) return {};
        const char* value = static_cast<const char*>(xcb_get_property_value(reply));
        std::string text(value, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text.substr(0, text.find('\0'));
    }

    bool large_enough(xcb_window_t window, unsigned w, unsigned h) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!g) return false;
        const bool ok = g->width >= w && g->height >= h;
        std::free(g);
        return ok;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t main_window_ = 0;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Linux processes of this prefix whose exe (argv[0], in either spelling
// of a path) is `name`: each wine process is one Linux process.
std::vector<pid_t> processes_of(const std::string& name) {
    const std::string prefix_entry = std::string("WINEPREFIX=") + std::getenv("WINEPREFIX");
    std::vector<pid_t> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        std::string argv0 = read_file(entry.path() / "cmdline");
        argv0 = argv0.substr(0, argv0.find('\0'));
        argv0 = argv0.substr(0, argv0.find_last_not_of(' ') + 1);
        const std::size_t slash = argv0.find_last_of("/\\");
        if (lower(slash == std::string::npos ? argv0 : argv0.substr(slash + 1)) != name) continue;
        const std::string environ = read_file(entry.path() / "environ");
        std::size_t at = 0;
        bool ours = false;
        while (at < environ.size() && !ours) {
            const std::size_t end = environ.find('\0', at);
            ours = environ.compare(at, (end == std::string::npos ? environ.size() : end) - at, prefix_entry) == 0;
            at = end == std::string::npos ? environ.size() : end + 1;
        }
        if (ours) found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

// A "Name:   123 kB" line of a /proc file, in MB.
double kilobytes_line(const std::string& text, const std::string& name) {
    const std::size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos) return 0;
    return std::strtod(text.c_str() + at + name.size() + 2, nullptr) / 1024.0;
}

pid_t launch(const Program& program, const fs::path& log) {
    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        // The program's icons are looked up in its working folder.
        if (::chdir(program.exe.parent_path().c_str()) != 0) _exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0) _exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<std::string> words{"wine", "./" + program.exe.filename().string()};
        words.insert(words.end(), program.arguments.begin(), program.arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execvp("wine", argv.data());
        _exit(127);
    }
    return child;
}

void end(pid_t child, const std::string& name) {
    for (pid_t pid : processes_of(name)) ::kill(pid, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    for (int i = 0; i < 100 && !processes_of(name).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!processes_of(name).empty()) fail(name + " endet nicht");
}

Sample run(MapWatcher& watcher, const Program& program, unsigned w, unsigned h, int idle_seconds,
           const fs::path& log) {
    const std::string name = lower(program.exe.filename().string());
    if (!processes_of(name).empty()) fail(name + " läuft schon in diesem Präfix");
    if (program.data_folder) fs::remove_all(*program.data_folder);
    watcher.drain();
    const Clock::time_point start = Clock::now();
    const pid_t child = launch(program, log);
    if (!watcher.wait_for(name, w, h, start + std::chrono::seconds(60))) {
        end(child, name);
        fail(program.label + ": kein Fenster nach 60 s (" + log.string() + ")");
    }
    Sample sample;
    sample.start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    if (const std::vector<std::string> others = watcher.other_windows_shown(name); !others.empty()) {
        end(child, name);
        fail(program.label + ": außer dem Hauptfenster ist auch \"" + others.front() + "\" zu sehen");
    }
    const std::vector<pid_t> pids = processes_of(name);
    if (pids.size() != 1) fail(program.label + ": " + std::to_string(pids.size()) + " Prozesse statt einem");
    const fs::path proc = "/proc/" + std::to_string(pids.front());
    sample.rss_mb = kilobytes_line("\n" + read_file(proc / "status"), "VmRSS");
    sample.pss_mb = kilobytes_line("\n" + read_file(proc / "smaps_rollup"), "Pss");
    end(child, name);
    return sample;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, idle = 8;
    unsigned width = 1000, height = 700;
    fs::path logs = ".";
    // The references first, the program last; targets are against the first.
    std::vector<Program> programs;
    Program app{"Dayweave", {}, {}, {}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) fail("zu " + a + " fehlt der Wert");
            return argv[++i];
        };
        if (a == "--runs") runs = std::stoi(next());
        else if (a == "--idle") idle = std::stoi(next());
        else if (a == "--size") {
            const std::string s = next();
            if (std::sscanf(s.c_str(), "%ux%u", &width, &height) != 2) fail("--size WxH");
        } else if (a == "--log") logs = next();
        else if (a == "--wish") {
            Program wish{"wish86", next(), {}, {}};
            wish.arguments = {next()};
            programs.push_back(wish);
        } else if (a == "--bare") programs.push_back(Program{"bare_tk", next(), {}, {}});
        else if (a == "--app") {
            app.exe = next();
            app.data_folder = next();
        } else fail("unbekannte Option " + a);
    }
    if (programs.empty() || app.exe.empty() || runs < 1) fail("--wish EXE SCRIPT und --app EXE DATA_FOLDER fehlen");
    if (!std::getenv("WINEPREFIX")) fail("WINEPREFIX fehlt (tools/with-wine-session.sh)");
    programs.push_back(app);
    const std::size_t n = programs.size();

    MapWatcher watcher;
    auto log_of = [&](const Program& p) { return logs / (p.label + ".log"); };
    // The first start of each in a session loads wine's own DLLs from disk: not counted.
    for (const Program& p : programs) run(watcher, p, width, height, 0, log_of(p));

    std::vector<std::vector<Sample>> samples(n);
    for (int r = 0; r < runs; ++r) {
        // A different order each round: a drift of the machine weighs on all alike.
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = (k + static_cast<std::size_t>(r)) % n;
            samples[at].push_back(run(watcher, programs[at], width, height, idle, log_of(programs[at])));
        }
        std::printf("Lauf %d:", r + 1);
        for (std::size_t k = 0; k < n; ++k)
            std::printf("  %s %.0f ms %.1f/%.1f MB", programs[k].label.c_str(), samples[k].back().start_ms,
                        samples[k].back().rss_mb, samples[k].back().pss_mb);
        std::printf("  (Start, RSS/PSS)\n");
        std::fflush(stdout);
    }

    auto column = [&](std::size_t k, double Sample::*field) {
        std::vector<double> v;
        for (const Sample& x : samples[k]) v.push_back(x.*field);
        return median(v);
    };
    // The median of each run's own ratio: a slow moment of the machine moves it less.
    auto ratio = [&](std::size_t k, double Sample::*field) {
        std::vector<double> r;
        for (int i = 0; i < runs; ++i) r.push_back(samples[n - 1][i].*field / samples[k][i].*field);
        return median(r);
    };
    struct Row {
        const char* name;
        double Sample::*field;
        const char* unit;
        double limit;
    };
    const Row rows[] = {{"Start bis Hauptfenster", &Sample::start_ms, "ms", 1.2},
                        {"Leerlauf RSS", &Sample::rss_mb, "MB", 2.0},
                        {"Leerlauf PSS", &Sample::pss_mb, "MB", 2.0}};
    std::printf("\nMediane aus %d Läufen, Fenster %ux%u, %d s Leerlauf:\n%-24s", runs, width, height, idle, "");
    for (const Program& p : programs) std::printf(" %11s", p.label.c_str());
    for (std::size_t k = 0; k + 1 < n; ++k) std::printf("  %s/%s", app.label.c_str(), programs[k].label.c_str());
    std::printf("\n");
    bool met = true;
    for (const Row& row : rows) {
        std::printf("%-24s", row.name);
        for (std::size_t k = 0; k < n; ++k) std::printf(" %8.1f %s", column(k, row.field), row.unit);
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const double factor = ratio(k, row.field);
            if (k == 0) {
                const bool ok = factor <= row.limit;
                met = met && ok;
                std::printf("  %5.2fx (Ziel <= %.1fx: %s)", factor, row.limit, ok ? "erreicht" : "VERFEHLT");
            } else {
                std::printf("  %5.2fx", factor);
            }
        }
        std::printf("\n");
    }
    return met ? 0 : 2;
}
