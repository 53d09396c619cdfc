#include "app/dayweave_app.hpp"

#include <thread>

#include "app/auto_input.hpp"
#include "app/main_window.hpp"
#include "app/manual_input.hpp"
#include "app/week_export.hpp"
#include "capture/icon_cache.hpp"
#include "capture/sampler.hpp"
#include "common/diag.hpp"
#include "common/theme.hpp"
#include "dialogs/settings_dialog.hpp"
#include "dialogs/window_icon.hpp"
#include "platform/os.hpp"
#include "platform/platform.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"
#include "store/settings_manager.hpp"
#include "store/week_queries.hpp"
#include "timeline/day_view.hpp"
#include "timeline/week_view.hpp"

namespace dayweave {
namespace {

std::chrono::year_month_day today_of(Clock& clock) {
    return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(clock.now())};
}

// The place part of a Tk geometry, "+137+91" of "1000x700+137+91".
std::string position_of(const std::string& geometry) {
    const std::size_t at = geometry.find_first_of("+-");
    return at == std::string::npos ? std::string() : geometry.substr(at);
}

}  // namespace

DayweaveApp::DayweaveApp(AppServices services) : services_(std::move(services)) {
    if (!services_.platform_kind) services_.platform_kind = platform_kind_from_environment();
    const PlatformKind kind = *services_.platform_kind;
    // A clock handed in stays, whatever the backend: tests drive the day with it.
    if (!services_.clock) services_.clock = make_clock(kind);
    if (!services_.platform) services_.platform = make_platform(kind);
    displayed_date = today_of(*services_.clock);

    server_socket = make_instance_channel(kind, services_.channel_name);
    is_first_instance = server_socket->claim();
}

DayweaveApp::~DayweaveApp() {
    server_socket->close();
    if (tray_icon) tray_icon->stop();
}

int DayweaveApp::start() {
    if (!is_first_instance) return _hand_over();
    return _run_first_instance();
}

int DayweaveApp::_hand_over() {
    os::release_session_end();  // nothing to tidy up here: a request to end may just end us
    diag("Anwendung läuft bereits. Sende Fokus-Signal und beende mich.");
    try {
        server_socket->send_focus();
    } catch (const std::exception& e) {
        diag(std::string("Fehler bei der Kommunikation mit der Hauptinstanz: ") + e.what());
    }
    return 0;
}

int DayweaveApp::_run_first_instance() {
    // Tk is started first only to learn early whether there is a display at
    // all; its window is not shown before the event loop runs.
    try {
        root = std::make_unique<tk::Interp>("dayweave");
    } catch (const tk::DisplayError& e) {
        diag(std::string("Keine grafische Anzeige verfügbar (DISPLAY nicht gesetzt oder nicht erreichbar): ") +
             e.what());
        return 1;
    }

    // Tk's boxes answer in German like the rest ("Ja"/"Nein", Alt+J/Alt+N).
    tk::set_message_locale(*root, "de");
    if (!services_.message_box) services_.message_box = std::make_shared<TkMessageBox>(*root);
    if (!services_.make_client) services_.make_client = client_from_config();
    app_config::initialize_config();
    settings_manager::setup_database();
    app_config::create_icon_folder();
    _start_threads();
    _create_main_window();
    window = build_main_window(*root, _main_window_callbacks());
    manual_input = std::make_unique<ManualInput>(ManualInput::Context{
        *root, window, displayed_date, services_.platform, services_.message_box, services_.make_client,
        confirmations_, [this] { draw_timeline(displayed_date); }});
    manual_input->bind();
    bind_auto_input(*this, window);
    setup_tray_icon();

    root->after(FIRST_DRAW_DELAY_MS, [this] { draw_timeline(displayed_date); });
    root->after(FIRST_SCROLL_DELAY_MS, [this] { scroll_to_now(); });
    if (services_.on_running) root->after(0, [this] { services_.on_running(*this); });

    root->main_loop();
    // Orderly exits all come here ("Beenden", a termination signal, the
    // window destroyed): a block whose insert failed gets one more try,
    // unless the user has just deleted the database it belonged in.
    if (sampler_ && !database_deleted_) sampler_->save_kept(KEPT_BLOCKS_EXIT_LIMIT);
    if (!database_deleted_) confirmations_.retry(app_config::DB_PATH());
    return 0;
}

void DayweaveApp::_start_threads() {
    if (services_.run_sampler) {
        // Built here and shared, so that the exit can save what it kept.
        std::shared_ptr<Platform> platform = services_.platform;
        sampler_ = std::make_shared<Sampler>(
            *platform, *services_.clock, app_config::DB_PATH(),
            [platform, icons = app_config::ICON_CACHE_DIR()](const std::string& app, const std::string& exe,
                                                             WindowHandle window) {
                ensure_icon(*platform, icons, app, exe, window);
            });
        std::thread([sampler = sampler_, platform, clock = services_.clock] {
            sampler->track_activity_in_blocks();
        }).detach();
    }

    // The thread gets copies of what it needs, read now: it must not touch
    // the application object, which may be gone before the thread runs.
    std::thread([channel = server_socket, poster = root->poster(), this] { _run_server(channel, poster, this); }).detach();

    // The watching thread only hands the exit to the GUI thread.
    os::watch_session_end([poster = root->poster(), this] { poster.post([this] { exit_app(); }); });
}

MainWindowCallbacks DayweaveApp::_main_window_callbacks() {
    // The window lives inside this object and goes before it, so its
    // callbacks may hold `this`.
    MainWindowCallbacks on;
    on.on_previous = [this] { show_previous_day(); };
    on.on_next = [this] { show_next_day(); };
    on.on_today = [this] { show_today(); };
    on.on_week = [this] { toggle_week(); };
    on.on_settings = [this] { open_settings_dialog(); };
    on.on_export_week = [this] { export_week(); };
    on.on_week_click = [this](double x, double y) { on_week_click(x, y); };
    on.on_resize = [this] { on_resize(); };
    on.on_mousewheel = [this](int button, double delta) { on_mousewheel(button, delta); };
    on.on_date_selected = [this] { on_date_selected(); };
    on.today = [this] { return today(); };
    return on;
}

void DayweaveApp::_create_main_window() {
    root->call({"wm", "title", ".", "Dayweave"});
    root->call({"wm", "geometry", ".", std::to_string(WINDOW_WIDTH) + "x" + std::to_string(WINDOW_HEIGHT)});
    root->call({".", "configure", "-background", COLOR_BG});
    on_closing_ = root->command([this](tk::CallContext&) { on_closing(); }, "on_closing");
    root->call({"wm", "protocol", ".", "WM_DELETE_WINDOW", on_closing_.name()});
    _load_window_icon();
    _apply_dark_title_bar();
}

void DayweaveApp::_load_window_icon() {
    try {
        set_window_icon(*root, ".", true);
    } catch (const std::exception&) {
        diag("WARNUNG: 'icon.ico' nicht gefunden.");
    }
}

void DayweaveApp::_apply_dark_title_bar() {
    try {
        root->call({"update", "idletasks"});
        const ToplevelWindow window = toplevel_window(*root, ".");
        services_.platform->enable_dark_title_bar(window);
        services_.platform->mark_window_owner(window);
    } catch (...) {
        // The window manager draws its usual title bar.
    }
}

void DayweaveApp::setup_tray_icon() {
    tray_icon = start_app_tray(*root, *services_.platform_kind, [this] { show_window(); }, [this] { exit_app(); });
}

std::chrono::year_month_day DayweaveApp::today() const { return today_of(*services_.clock); }

std::string DayweaveApp::_icon_for(const std::string& app) {
    return icon_image(*root, icon_cache, app_config::ICON_CACHE_DIR(), app);
}

void DayweaveApp::draw_timeline(std::chrono::year_month_day target_date) {
    LocalTime now = services_.clock->now();
    const DayCanvases canvases = window.canvases();
    DayReader rows(app_config::DB_PATH(), target_date);
    auto arm_refresh = [&] {
        if (target_date != today_of(*services_.clock)) return;
        root->cancel(refresh_timer);
        refresh_timer = root->after(REFRESH_INTERVAL_MS, [this] { minute_refresh(); });
    };
    bool drawn = false;
    try {
        drawn = draw_day(*root, canvases, rows, now, [this](const std::string& app) { return _icon_for(app); },
                         window.shown);
    } catch (...) {
        // A lock or a read error now must not stop today's view following the clock.
        arm_refresh();
        throw;
    }
    if (drawn) arm_refresh();
}

void DayweaveApp::minute_refresh() {
    confirmations_.retry(app_config::DB_PATH());
    // A hidden window would be redrawn every minute for nobody, and its
    // wake-ups would outnumber the sampler's own.
    if (!root->main_window_exists()) return;
    if (root->call_string({"wm", "state", "."}) == "withdrawn") {
        root->cancel(refresh_timer);
        refresh_missed = true;
        return;
    }
    redraw_view();
}

void DayweaveApp::redraw_view() {
    if (week_shown)
        draw_week_view();
    else
        draw_timeline(displayed_date);
}

void DayweaveApp::draw_week_view() {
    const std::chrono::year_month_day monday = monday_of(displayed_date);
    auto arm_refresh = [&] {
        if (monday_of(today()) != monday) return;
        root->cancel(refresh_timer);
        refresh_timer = root->after(REFRESH_INTERVAL_MS, [this] { minute_refresh(); });
    };
    bool drawn = false;
    try {
        std::array<DayFigures, 7> week;
        for (int i = 0; i < 7; ++i) week[i].date = std::chrono::sys_days{monday} + std::chrono::days{i};
        if (std::unique_ptr<Database> db = open_if_present(app_config::DB_PATH())) week = week_figures(*db, monday);
        drawn = draw_week(*root, window.week_canvas, week);
    } catch (...) {
        arm_refresh();  // as the day view: the week keeps following the clock
        throw;
    }
    if (drawn) arm_refresh();
}

void DayweaveApp::toggle_week() {
    if (week_shown)
        show_day(displayed_date);
    else
        show_week();
}

void DayweaveApp::show_week() {
    if (week_shown) return;
    week_shown = true;
    root->call({"pack", "forget", window.day_frame});
    root->call({"pack", window.week_frame, "-fill", "both", "-expand", 1});
    root->call({window.week_button, "state", "selected"});
    // Laid out first, so the week is drawn across the canvas's real width.
    root->call({"update", "idletasks"});
    draw_week_view();
}

void DayweaveApp::show_day(std::chrono::year_month_day day) {
    if (week_shown) {
        week_shown = false;
        root->call({"pack", "forget", window.week_frame});
        root->call({"pack", window.day_frame, "-fill", "both", "-expand", 1});
        root->call({window.week_button, "state", "!selected"});
        root->call({"update", "idletasks"});
    }
    displayed_date = day;
    window.date_field->set_date(displayed_date);
    draw_timeline(displayed_date);
    scroll_to_now();
}

void DayweaveApp::on_week_click(double x, double y) {
    if (!week_shown) return;
    const std::optional<int> day = week_day_at(*root, window.week_canvas, x, y);
    if (!day) return;
    show_day(std::chrono::sys_days{monday_of(displayed_date)} + std::chrono::days{*day});
}

void DayweaveApp::export_week() {
    if (!week_shown) return;
    const std::chrono::year_month_day day = displayed_date;
    const std::string path = ask_week_export_path(*root, ".", app_config::home_folder(), day);
    if (path.empty()) return;
    try {
        const std::size_t skipped = write_week_csv(app_config::DB_PATH(), day, path);
        if (skipped > 0)
            diag(std::to_string(skipped) + (skipped == 1 ? " Zeile" : " Zeilen") +
                 " ohne lesbare Start- oder Endzeit nicht exportiert.");
    } catch (const std::exception& e) {
        services_.message_box->error(".", EXPORT_ERROR_TITLE,
                                     std::string("Die Woche konnte nicht exportiert werden:\n\n") + e.what());
    }
}

void DayweaveApp::show_previous_day() {
    if (week_shown) {
        displayed_date = std::chrono::sys_days{displayed_date} - std::chrono::days{7};
        window.date_field->set_date(displayed_date);
        draw_week_view();
        return;
    }
    displayed_date = std::chrono::sys_days{displayed_date} - std::chrono::days{1};
    window.date_field->set_date(displayed_date);
    draw_timeline(displayed_date);
    scroll_to_now();
}

void DayweaveApp::show_next_day() {
    if (week_shown) {
        // The next week, never a day past today: from last Wednesday a
        // Monday's ">" shows this week, on today.
        if (!(std::chrono::sys_days{monday_of(displayed_date)} < std::chrono::sys_days{monday_of(today())})) return;
        displayed_date = std::min(std::chrono::sys_days{displayed_date} + std::chrono::days{7},
                                  std::chrono::sys_days{today()});
        window.date_field->set_date(displayed_date);
        draw_week_view();
        return;
    }
    if (!(std::chrono::sys_days{displayed_date} < std::chrono::sys_days{today()})) return;
    displayed_date = std::chrono::sys_days{displayed_date} + std::chrono::days{1};
    window.date_field->set_date(displayed_date);
    draw_timeline(displayed_date);
    scroll_to_now();
}

void DayweaveApp::show_today() {
    if (week_shown) {
        show_day(today());
        return;
    }
    if (displayed_date == today()) return;
    displayed_date = today();
    window.date_field->set_date(displayed_date);
    draw_timeline(displayed_date);
    scroll_to_now();
}

void DayweaveApp::on_date_selected() {
    std::optional<std::chrono::year_month_day> picked = window.date_field->get_date();
    if (!picked || *picked == displayed_date) return;
    displayed_date = *picked;
    if (week_shown) {
        draw_week_view();
        return;
    }
    draw_timeline(displayed_date);
    scroll_to_now();
}

void DayweaveApp::on_resize() {
    root->cancel(resize_timer);
    resize_timer = root->after(RESIZE_REDRAW_DELAY_MS, [this] { redraw_view(); });
}

void DayweaveApp::scroll_to_now() {
    if (displayed_date != today()) return;
    scroll_canvases_to_now(*root, window.canvases());
}

void DayweaveApp::on_mousewheel(int button, double delta) {
    int direction = (button == 4 || delta > 0) ? -1 : 1;
    if (week_shown) {
        root->call({window.week_canvas, "yview", "scroll", direction, "units"});
        return;
    }
    root->call({window.canvas_auto, "yview", "scroll", direction, "units"});
    root->call({window.canvas_manual, "yview", "scroll", direction, "units"});
}

DialogHost DayweaveApp::_dialog_host() { return DialogHost{*root, ".", services_.message_box, services_.platform}; }

void DayweaveApp::open_settings_dialog() {
    SettingsDialog dialog(_dialog_host(), "Einstellungen", main_window_colors(),
                          autostart_operations(services_.platform), app_config::APP_DIR(), app_config::CONFIG_PATH(),
                          app_config::DB_PATH(), sampler_ ? sampler_->writer() : nullptr);
    dialog.run();
    if (dialog.database_deleted) database_deleted_ = true;
}

void DayweaveApp::_run_server(std::shared_ptr<InstanceChannel> channel, tk::Poster poster, DayweaveApp* app) {
    // A focus request reaches the window only through the GUI thread's loop,
    // and only while the interpreter (owned by the application) lives.
    channel->serve([&] {
        if (poster.valid()) poster.post([app] { app->_focus_window(); });
    });
}

void DayweaveApp::_focus_window() {
    if (!root || !root->main_window_exists()) return;
    // Back where the user left it: a window manager releasing the hidden
    // window from its frame leaves it offset by that frame, and Tk takes
    // that for the window's place; each hide would move it further.
    if (!hidden_at_.empty() && root->call_string({"wm", "state", "."}) != "normal")
        root->call({"wm", "geometry", ".", hidden_at_});
    hidden_at_.clear();
    root->call({"wm", "deiconify", "."});
    if (refresh_missed) {
        // Drawn before it is mapped, so the window comes back current; a
        // failed drawing is reported and must not keep the window hidden.
        refresh_missed = false;
        try {
            redraw_view();
        } catch (const std::exception& e) {
            diag(std::string("Fehler beim Zeichnen des Tages: ") + e.what());
        }
    }
    root->call({"raise", "."});
    // Mapped first, so the focus goes to a window that is on screen.
    root->call({"update", "idletasks"});
    root->call({"focus", "-force", "."});
}

void DayweaveApp::on_closing() {
    // Without a notification area a hidden window could not be brought back.
    if (!root || !root->main_window_exists()) return;
    hidden_at_ = position_of(root->call_string({"wm", "geometry", "."}));
    root->call({"wm", close_box_.action(tray_icon.get()), "."});
}

void DayweaveApp::show_window(void*, void*) { _focus_window(); }

void DayweaveApp::exit_app(void*, void*) {
    if (tray_icon) {
        tray_icon->stop();
        tray_icon.reset();
    }
    server_socket->close();
    if (root && root->main_window_exists()) root->call({"destroy", "."});
}

}  // namespace dayweave
