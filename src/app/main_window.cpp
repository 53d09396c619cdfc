#include "app/main_window.hpp"

#include "common/theme.hpp"

namespace dayweave {
namespace {

using tk::CallContext;
using tk::Obj;

Obj padding(const std::array<int, 4>& sides) {
    return Obj::list({Obj::integer(sides[0]), Obj::integer(sides[1]), Obj::integer(sides[2]), Obj::integer(sides[3])});
}

void build_styles(tk::Interp& ui) {
    ui.call({"ttk::style", "theme", "use", "clam"});
    ui.call({"ttk::style", "configure", ".", "-background", COLOR_BG, "-foreground", COLOR_FG, "-font", FONT_NORMAL});
    ui.call({"ttk::style", "configure", "TFrame", "-background", COLOR_BG});
    ui.call({"ttk::style", "configure", "TLabel", "-background", COLOR_BG, "-foreground", COLOR_FG});
    ui.call({"ttk::style", "configure", "TButton", "-background", COLOR_BUTTON, "-foreground", COLOR_FG, "-borderwidth", 0});
    ui.call({"ttk::style", "map", "TButton", "-background", Obj::list({Obj::text("active"), Obj::text(COLOR_BUTTON_ACTIVE)})});
    // A button that stays pressed while its view shows: lighter, its text in the accent colour.
    ui.call({"ttk::style", "map", "Toggle.TButton", "-background",
             Obj::list({Obj::text("selected"), Obj::text(COLOR_BUTTON_ACTIVE), Obj::text("active"),
                        Obj::text(COLOR_BUTTON_ACTIVE)}),
             "-foreground", Obj::list({Obj::text("selected"), Obj::text(COLOR_MANUAL_BLOCK)})});
    // The date field is an entry with a style of its own, laid out like TEntry.
    ui.call({"ttk::style", "layout", "my.DateEntry", ui.call({"ttk::style", "layout", "TEntry"})});
    // clam's light inner frame (-lightcolor, -darkcolor) would ring the field in bright lines.
    ui.call({"ttk::style", "configure", "my.DateEntry", "-fieldbackground", COLOR_BG, "-background", COLOR_BG,
             "-foreground", COLOR_FG, "-arrowcolor", COLOR_FG, "-bordercolor", COLOR_BG, "-lightcolor", COLOR_BG,
             "-darkcolor", COLOR_BG});
    // The scrollbar's thumb looks like the buttons, on a trough of the window's
    // colour instead of clam's beige, and lightens under the pointer as they do
    // (clam's own hover colour is nearly white).
    ui.call({"ttk::style", "configure", "TScrollbar", "-troughcolor", COLOR_BG, "-background", COLOR_BUTTON,
             "-bordercolor", COLOR_BG, "-lightcolor", COLOR_BUTTON, "-darkcolor", COLOR_BUTTON, "-arrowcolor", COLOR_FG});
    const Obj hover = Obj::list({Obj::text("pressed"), Obj::text(COLOR_BUTTON_ACTIVE), Obj::text("active"),
                                 Obj::text(COLOR_BUTTON_ACTIVE)});
    ui.call({"ttk::style", "map", "TScrollbar", "-background", hover, "-lightcolor", hover, "-darkcolor", hover});
}

void build_navigation(tk::Interp& ui, const MainWindowCallbacks& on, MainWindow& w) {
    ui.call({"ttk::frame", ".nav", "-padding", padding(NAV_PADDING)});
    ui.call({"pack", ".nav", "-side", "top", "-fill", "x"});
    auto button = [&](const char* path, const char* text, std::function<void()> action) {
        const std::string cmd = w.own(ui.command([action = std::move(action)](CallContext&) { action(); }, "nav"));
        ui.call({"ttk::button", path, "-text", text, "-style", "TButton", "-command", cmd});
    };
    button(".nav.prev", "<", on.on_previous);
    w.date_entry = ".nav.date";
    w.date_field = std::make_unique<tk::DateEntry>(
        ui, w.date_entry,
        std::vector<Obj>{Obj::text("-width"), Obj::integer(DATE_FIELD_WIDTH), Obj::text("-font"), Obj::text(FONT_HEADER),
                         Obj::text("-style"), Obj::text("my.DateEntry")},
        on.today);
    button(".nav.next", ">", on.on_next);
    button(".nav.today", "Heute", on.on_today);
    w.week_button = ".nav.week";
    button(".nav.week", "Woche", on.on_week);
    ui.call({w.week_button, "configure", "-style", "Toggle.TButton"});
    button(".nav.settings", "\u2699\uFE0F", on.on_settings);
    ui.call({".nav.settings", "configure", "-width", SETTINGS_BUTTON_WIDTH});
    ui.call({"pack", ".nav.prev", "-side", "left", "-padx", NAV_BUTTON_PADX});
    ui.call({"pack", w.date_entry, "-side", "left", "-expand", 0, "-fill", "x", "-padx", DATE_FIELD_PADX});
    ui.call({"pack", ".nav.next", "-side", "left", "-padx", NAV_BUTTON_PADX});
    ui.call({"pack", ".nav.today", "-side", "left", "-padx", NAV_BUTTON_PADX});
    ui.call({"pack", w.week_button, "-side", "left", "-padx", NAV_BUTTON_PADX});
    ui.call({"pack", ".nav.settings", "-side", "right", "-padx", SETTINGS_BUTTON_PADX});
}

void build_timelines(tk::Interp& ui, MainWindow& w) {
    w.day_frame = ".main";
    ui.call({"ttk::frame", ".main", "-padding", padding(MAIN_PADDING)});
    ui.call({"pack", ".main", "-fill", "both", "-expand", 1});
    // One uniform group: the manual heading, wider than the automatic one
    // with its figures, must not make its column the wider one in a narrow window.
    ui.call({"grid", "columnconfigure", ".main", 0, "-weight", 1, "-uniform", "timelines"});
    ui.call({"grid", "columnconfigure", ".main", 1, "-weight", 0});
    ui.call({"grid", "columnconfigure", ".main", 2, "-weight", 1, "-uniform", "timelines"});
    ui.call({"grid", "columnconfigure", ".main", 3, "-weight", 0});
    ui.call({"grid", "rowconfigure", ".main", 0, "-weight", 0});
    ui.call({"grid", "rowconfigure", ".main", 1, "-weight", 1});

    ui.call({"ttk::label", ".main.auto_title", "-text", "Automatisch erfasst", "-font", FONT_TITLE, "-anchor", "w"});
    ui.call({"grid", ".main.auto_title", "-row", 0, "-column", 0, "-sticky", "w", "-padx", Obj::pair(TIME_AXIS_WIDTH, 0),
             "-pady", HEADING_PADY});
    ui.call({"ttk::frame", ".main.manual_head"});
    ui.call({"grid", ".main.manual_head", "-row", 0, "-column", 2, "-sticky", "w", "-padx", Obj::pair(TIME_AXIS_WIDTH, 0),
             "-pady", HEADING_PADY});
    ui.call({"ttk::label", ".main.manual_head.title", "-text", "Manuelle Zuweisung", "-font", FONT_TITLE, "-anchor", "w"});
    w.total_manual_time = "::dayweave::total_manual_time";
    ui.call({"set", w.total_manual_time, "(0.00h)"});
    ui.call({"ttk::label", ".main.manual_head.total", "-textvariable", w.total_manual_time, "-font", FONT_NORMAL,
             "-anchor", "w"});
    ui.call({"pack", ".main.manual_head.title", "-side", "left"});
    ui.call({"pack", ".main.manual_head.total", "-side", "left", "-padx", DAY_TOTAL_PADX});

    w.canvas_auto = ".main.auto";
    w.canvas_manual = ".main.manual";
    const std::string scrollbar = ".main.scroll";
    for (const std::string* canvas : {&w.canvas_auto, &w.canvas_manual})
        ui.call({"canvas", *canvas, "-background", COLOR_CANVAS_BG, "-highlightthickness", 0, "-yscrollcommand",
                 Obj::list({Obj::text(scrollbar), Obj::text("set")})});
    ui.call({"grid", w.canvas_auto, "-row", 1, "-column", 0, "-sticky", "nsew", "-padx", Obj::pair(0, GAP_WIDTH / 2)});
    ui.call({"grid", w.canvas_manual, "-row", 1, "-column", 2, "-sticky", "nsew", "-padx", Obj::pair(GAP_WIDTH / 2, 0)});

    // The scrollbar moves both canvases with the same arguments.
    const std::string on_scrollbar_move = w.own(ui.command([canvases = w.canvases()](CallContext& ctx) {
        for (const std::string* canvas : {&canvases.auto_canvas, &canvases.manual_canvas}) {
            std::vector<Obj> words{Obj::text(*canvas), Obj::text("yview")};
            for (int i = 1; i < ctx.size(); ++i) words.push_back(Obj::text(ctx.arg(i)));
            ctx.interp.call(words);
        }
    }, "on_scrollbar_move"));
    ui.call({"ttk::scrollbar", scrollbar, "-orient", "vertical", "-command", on_scrollbar_move});
    ui.call({"grid", scrollbar, "-row", 1, "-column", 3, "-sticky", "ns"});
}

// The week view, packed in place of the timelines while it shows.
void build_week(tk::Interp& ui, const MainWindowCallbacks& on, MainWindow& w) {
    w.week_frame = ".week";
    w.export_button = ".week.export";
    w.week_canvas = ".week.canvas";
    ui.call({"ttk::frame", w.week_frame, "-padding", padding(MAIN_PADDING)});
    const std::string export_week =
        w.own(ui.command([export_week = on.on_export_week](CallContext&) { export_week(); }, "export_week"));
    ui.call({"ttk::button", w.export_button, "-text", "Exportieren\u2026", "-style", "TButton", "-command", export_week});
    ui.call({"canvas", w.week_canvas, "-background", COLOR_CANVAS_BG, "-highlightthickness", 0});
    ui.call({"pack", w.export_button, "-side", "top", "-anchor", "e", "-pady", HEADING_PADY});
    ui.call({"pack", w.week_canvas, "-side", "top", "-fill", "both", "-expand", 1});
    const std::string on_week_click =
        w.own(ui.command([click = on.on_week_click](CallContext& ctx) { click(ctx.double_arg(1), ctx.double_arg(2)); },
                         "on_week_click"));
    ui.call({"bind", w.week_canvas, "<ButtonRelease-1>", on_week_click + " %x %y"});
}

// Alt+Left, Alt+Right and Alt+Home do what "<", ">" and "Heute" do. On the
// main window, whose bindings every widget in it passes through, so they work
// wherever the focus is there; a dialog's widgets pass through the dialog's
// instead. While any window holds the input grab (a dialog, a box, the open
// calendar) the keys are left alone: the day must not change under it.
void bind_day_keys(tk::Interp& ui, const MainWindowCallbacks& on, MainWindow& w) {
    struct Key {
        const char* event;
        const std::function<void()>& go;
    };
    const Key keys[] = {
        {"<Alt-Left>", on.on_previous},
        {"<Alt-Right>", on.on_next},
        {"<Alt-Home>", on.on_today},
    };
    for (const Key& key : keys) {
        const std::string go = w.own(ui.command([go = key.go](CallContext& ctx) {
            if (!ctx.interp.call_string({"grab", "current"}).empty()) return;
            go();
            ctx.set_break();
        }, "day_key"));
        ui.call({"bind", ".", key.event, go});
    }
}

// Ctrl+A selects a field's whole text, with the cursor at its end, in every
// entry of the program (the date field and the dialogs' fields included).
// Tk's own binding would move the cursor to the start of the line instead;
// the class binding here takes its place.
void bind_select_all(tk::Interp& ui, MainWindow& w) {
    const std::string select_all = w.own(ui.command([](CallContext& ctx) {
        const std::string entry = ctx.arg(1);
        ctx.interp.call({entry, "selection", "range", 0, "end"});
        ctx.interp.call({entry, "icursor", "end"});
        ctx.set_break();
    }, "select_all"));
    for (const char* entry_class : {"TEntry", "Entry"})
        for (const char* event : {"<Control-a>", "<Control-A>"})
            ui.call({"bind", entry_class, event, select_all + " %W"});
}

void bind_inputs(tk::Interp& ui, const MainWindowCallbacks& on, MainWindow& w) {
    const std::string on_resize = w.own(ui.command([resize = on.on_resize](CallContext&) { resize(); }, "on_resize"));
    ui.call({"bind", ".", "<Configure>", on_resize});
    const std::string on_mousewheel = w.own(ui.command([wheel = on.on_mousewheel](CallContext& ctx) {
        int button = 0;
        double delta = 0;
        // %b and %D are "??" for the events that don't carry them.
        try { button = static_cast<int>(ctx.int_arg(1)); } catch (...) {}
        try { delta = ctx.double_arg(2); } catch (...) {}
        wheel(button, delta);
        ctx.set_break();
    }, "on_mousewheel"));
    std::string script = on_mousewheel + " %b %D";
    for (const char* event : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) ui.call({"bind", "all", event, script});
    const std::string on_date_selected =
        w.own(ui.command([selected = on.on_date_selected](CallContext&) { selected(); }, "on_date_selected"));
    ui.call({"bind", w.date_entry, "<<DateEntrySelected>>", on_date_selected});
    bind_day_keys(ui, on, w);
    bind_select_all(ui, w);
}

}  // namespace

std::string MainWindow::own(tk::Command command) {
    commands.push_back(std::move(command));
    return commands.back().name();
}

ColorSet main_window_colors() { return ColorSet{COLOR_BG, COLOR_CANVAS_BG, COLOR_FG, COLOR_MANUAL_BLOCK}; }

MainWindow build_main_window(tk::Interp& ui, MainWindowCallbacks callbacks) {
    MainWindow w;
    build_styles(ui);
    build_navigation(ui, callbacks, w);
    build_timelines(ui, w);
    build_week(ui, callbacks, w);
    bind_inputs(ui, callbacks, w);
    return w;
}

}  // namespace dayweave
