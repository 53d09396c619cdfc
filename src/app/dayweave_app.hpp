#pragma once
// The application object: start-up, the single-instance channel, the main
// window's lifecycle and the exit path.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_tray.hpp"
#include "app/main_window.hpp"
#include "app/manual_input.hpp"
#include "assign/entry_creation.hpp"
#include "assign/task_client.hpp"
#include "dialogs/message_box.hpp"
#include "platform/clock.hpp"
#include "platform/instance_channel.hpp"
#include "platform/platform.hpp"
#include "platform/platform_kind.hpp"
#include "platform/tray.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// The program's single-instance channel.
inline constexpr const char* PROGRAM_CHANNEL_NAME = "Dayweave";

// How long an orderly exit may spend saving the sampler's kept blocks.
inline constexpr std::chrono::milliseconds KEPT_BLOCKS_EXIT_LIMIT{2000};

class Sampler;

// What the application runs on. The program uses the real desktop, clock and
// single-instance channel; tests substitute any of them. One backend choice
// gives everything not handed in: desktop operations, channel, tray icon and
// clock all come from the desktop or all from the null backend.
struct AppServices {
    std::optional<PlatformKind> platform_kind;  // default: what DAYWEAVE_PLATFORM names
    std::shared_ptr<Platform> platform;      // default: make_platform(kind)
    std::shared_ptr<Clock> clock;            // default: make_clock(kind)
    // The single-instance channel's name; a test takes one of its own.
    std::string channel_name = PROGRAM_CHANNEL_NAME;
    bool run_sampler = true;                 // tests of the view leave it out
    std::shared_ptr<MessageBox> message_box;  // default: Tk's own boxes
    // Called once the event loop runs, on the GUI thread.
    std::function<void(class DayweaveApp&)> on_running;
    ClientFactory make_client;                // default: the data folder's configuration, read anew
};

class DayweaveApp {
public:
    explicit DayweaveApp(AppServices services = {});
    ~DayweaveApp();
    DayweaveApp(const DayweaveApp&) = delete;
    DayweaveApp& operator=(const DayweaveApp&) = delete;

    // Hands over to the running instance, or runs this one until its main
    // window is gone. Gives the process's exit status.
    int start();

    void _focus_window();
    void exit_app(void* icon = nullptr, void* item = nullptr);
    void on_closing();
    // The tray's "Anzeigen": the window shown, raised and focused.
    void show_window(void* icon = nullptr, void* item = nullptr);

    // The day view.
    void draw_timeline(std::chrono::year_month_day target_date);
    // What the minute refresh runs: the displayed day redrawn, unless the
    // window is withdrawn to the tray; then nothing is drawn or armed until
    // the window is shown again, which draws the day at once.
    void minute_refresh();
    // While the week shows, "<" and ">" (and Alt+Left/Right) move by a week,
    // ">" never past today, and "Heute" goes back to today's day view.
    void show_previous_day();
    void show_next_day();
    void show_today();
    void on_date_selected();
    // Redraws what shows, the day or its week, 100 ms after the last change of size.
    void on_resize();
    void scroll_to_now();
    // The week view of the displayed day's ISO week, Monday to Sunday. "Woche"
    // switches between it and the day view; a click on a day's row opens
    // that day. Both redraw what shows at once.
    void toggle_week();
    void show_week();
    void show_day(std::chrono::year_month_day day);
    void on_week_click(double x, double y);  // the canvas's window position
    // Redraws the displayed week on its canvas, the minute refresh armed
    // while the week holds today. Throws as draw_timeline does.
    void draw_week_view();
    // What the timers redraw: the week while it shows, else the day.
    void redraw_view();
    // "Exportieren…": the displayed week's bookings to a CSV file the user
    // picks; a failure is shown in a box. Runs nested event loops.
    void export_week();
    // One wheel event: button 4 or a positive delta scroll up one unit.
    void on_mousewheel(int button, double delta);
    // The gear button: the settings dialog over the main window; returns
    // when it has closed (or the program is ending, the database deleted).
    void open_settings_dialog();
    std::chrono::year_month_day today() const;
    // What the application runs on, the defaults filled in by the constructor.
    const AppServices& services() const { return services_; }

    // Fields, in the order the constructor sets them.
    std::unique_ptr<tk::Interp> root;  // the toolkit's root: main window "."
    MainWindow window;                 // its contents, empty until built
    std::unique_ptr<TrayIcon> tray_icon;
    tk::TimerId resize_timer = 0;
    tk::TimerId refresh_timer = 0;
    bool refresh_missed = false;  // a minute refresh found the window withdrawn
    // The single-instance channel with its listening socket; shared with the
    // listener thread, which may outlive the application object.
    std::shared_ptr<InstanceChannel> server_socket;
    std::chrono::year_month_day displayed_date;
    bool week_shown = false;  // the week view stands in place of the timelines
    // The manual column's input and the booking of a span, once the window
    // is built.
    std::unique_ptr<ManualInput> manual_input;
    bool is_first_instance = false;
    std::map<std::string, std::string> icon_cache;  // app name -> photo image

private:
    // The listener thread's body; it gets what it needs as arguments.
    static void _run_server(std::shared_ptr<InstanceChannel> channel, tk::Poster poster, DayweaveApp* app);
    int _hand_over();
    int _run_first_instance();
    void _start_threads();
    void _create_main_window();
    MainWindowCallbacks _main_window_callbacks();
    void _load_window_icon();
    void _apply_dark_title_bar();
    void setup_tray_icon();
    std::string _icon_for(const std::string& app);
    DialogHost _dialog_host();  // over the main window

    AppServices services_;
    std::shared_ptr<Sampler> sampler_;
    CloseBoxRule close_box_;
    std::string hidden_at_;  // the window's place ("+x+y") when the close box hid it
    tk::Command on_closing_;  // the window manager's close request
    // Set once the settings dialog has deleted the database: the exit then
    // drops the sampler's kept blocks, which would make a new file there.
    bool database_deleted_ = false;
    // Bookings and edits the service took whose rows could not be written
    // yet; tried again at every minute refresh, before each change and once
    // at exit.
    ConfirmationQueue confirmations_;
};

}  // namespace dayweave
