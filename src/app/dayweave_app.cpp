#include "app/dayweave_app.hpp"

#include <signal.h>

#include <filesystem>
#include <thread>

#include "app/single_instance.hpp"
#include "capture/sampler.hpp"
#include "common/diag.hpp"
#include "platform/x11/x11_platform.hpp"
#include "store/app_config.hpp"
#include "store/settings_manager.hpp"

namespace dayweave {
namespace {

std::chrono::year_month_day today_of(Clock& clock) {
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(clock.now())};
}

sigset_t termination_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Taken by one waiting thread, which hands the exit to the GUI thread.
void watch_termination_signals(tk::Poster poster, std::function<void()> on_signal) {
    sigset_t set = termination_signals();
    std::thread([set, poster, on_signal = std::move(on_signal)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) poster.post(on_signal);
        }
    }).detach();
}

}  // namespace

void block_termination_signals() {
    sigset_t set = termination_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void unblock_termination_signals() {
    sigset_t set = termination_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

DayweaveApp::DayweaveApp(AppServices services) : services_(std::move(services)) {
    if (!services_.clock) services_.clock = std::make_shared<SystemClock>();
    if (!services_.platform) services_.platform = std::make_shared<X11Platform>();
    port_ = services_.port.value_or(SINGLE_INSTANCE_PORT);
    displayed_date = today_of(*services_.clock);

    int fd = claim_port(port_);
    if (fd >= 0) {
        server_socket = fd;
        is_first_instance = true;
        if (port_ == 0) port_ = bound_port(fd);
    }
}

DayweaveApp::~DayweaveApp() {
    stop_listening(server_socket.exchange(-1));
    if (tray_icon) tray_icon->stop();
}

int DayweaveApp::start() {
    if (!is_first_instance) return _hand_over();
    return _run_first_instance();
}

int DayweaveApp::_hand_over() {
    unblock_termination_signals();  // nothing to tidy up here: a signal may just end us
    diag("Anwendung läuft bereits. Sende Fokus-Signal und beende mich.");
    try {
        send_focus(port_);
    } catch (const std::exception& e) {
        diag(std::string("Fehler bei der Kommunikation mit der Hauptinstanz: ") + e.what());
    }
    return 0;
}

int DayweaveApp::_run_first_instance() {
    // Tk is started first only to learn early whether there is a display at
    // all; its window is not shown before the event loop runs.
    try {
        root = std::make_unique<tk::Interp>();
    } catch (const tk::DisplayError& e) {
        diag(std::string("Keine grafische Anzeige verfügbar (DISPLAY nicht gesetzt oder nicht erreichbar): ") +
             e.what());
        return 1;
    }

    app_config::initialize_config();
    settings_manager::setup_database();
    std::filesystem::create_directories(app_config::ICON_CACHE_DIR());
    _start_threads();
    _create_main_window();
    _build_window_contents();
    setup_tray_icon();

    root->after(100, [this] { draw_timeline(displayed_date); });
    root->after(500, [this] { scroll_to_now(); });
    if (services_.on_running) root->after(0, [this] { services_.on_running(*this); });

    root->main_loop();
    return 0;
}

void DayweaveApp::_start_threads() {
    std::thread([platform = services_.platform, clock = services_.clock, db = app_config::DB_PATH()] {
        Sampler sampler(*platform, *clock, db);
        sampler.track_activity_in_blocks();
    }).detach();

    std::thread([this] { _run_server(); }).detach();

    watch_termination_signals(root->poster(), [this] { exit_app(); });
}

void DayweaveApp::_create_main_window() {
    total_manual_time = "::dayweave::total_manual_time";
    root->call({"set", total_manual_time, "(0.00h)"});
    root->call({"wm", "title", ".", "Dayweave"});
    root->call({"wm", "geometry", ".", std::to_string(WINDOW_WIDTH) + "x700"});
    root->call({".", "configure", "-background", COLOR_BG});
    root->call({"wm", "protocol", ".", "WM_DELETE_WINDOW", root->command([this](tk::CallContext&) { on_closing(); }, "on_closing")});
    _load_window_icon();
    _apply_dark_title_bar();
}

void DayweaveApp::_load_window_icon() {
    // Tk's photo images don't read ICO; the Img extension does. Every size
    // stored in the file goes to the window manager, which picks its own.
    std::vector<tk::Obj> words{tk::Obj::text("wm"), tk::Obj::text("iconphoto"), tk::Obj::text("."),
                               tk::Obj::text("-default")};
    try {
        root->call({"package", "require", "img::ico"});
        for (int index = 0; index < 8; ++index) {
            try {
                words.push_back(root->call({"image", "create", "photo", "-file", "icon.ico", "-format",
                                            tk::Obj::list({tk::Obj::text("ico"), tk::Obj::text("-index"),
                                                           tk::Obj::integer(index)})}));
            } catch (const tk::TclError&) {
                if (index == 0) throw;
                break;
            }
        }
        root->call(words);
    } catch (const tk::TclError&) {
        diag("WARNUNG: 'icon.ico' nicht gefunden.");
    }
}

void DayweaveApp::_apply_dark_title_bar() {
    try {
        root->call({"update", "idletasks"});
        ToplevelWindow window{".", 0, nullptr};
        // Tk's own window of "."; the wrapper the window manager sees is its parent.
        window.native_id = std::stoull(root->call_string({"winfo", "id", "."}), nullptr, 0);
        services_.platform->enable_dark_title_bar(window);
    } catch (...) {
        // The window manager draws its usual title bar.
    }
}

void DayweaveApp::_build_window_contents() {
    // The navigation bar, the two timelines and their bindings come with the
    // day view.
}

void DayweaveApp::setup_tray_icon() {
    // The tray icon comes with its own module; until then tray_icon stays empty.
}

void DayweaveApp::draw_timeline(std::chrono::year_month_day) {
    // Drawing the day comes with the day view.
}

void DayweaveApp::scroll_to_now() {}

void DayweaveApp::_run_server() {
    // A focus request reaches the window only through the GUI thread's loop;
    // one that arrives before the window exists finds nothing to raise.
    tk::Poster poster = root ? root->poster() : tk::Poster{};
    serve_focus_requests(server_socket.load(), [&] {
        if (poster.valid()) poster.post([this] { _focus_window(); });
    });
}

void DayweaveApp::_focus_window() {
    if (!root || !root->main_window_exists()) return;
    root->call({"wm", "deiconify", "."});
    root->call({"raise", "."});
    root->call({"focus", "-force", "."});
}

void DayweaveApp::on_closing() {
    if (root && root->main_window_exists()) root->call({"wm", "withdraw", "."});
}

void DayweaveApp::exit_app(void*, void*) {
    if (tray_icon) {
        tray_icon->stop();
        tray_icon.reset();
    }
    stop_listening(server_socket.exchange(-1));
    if (root && root->main_window_exists()) root->call({"destroy", "."});
}

}  // namespace dayweave
