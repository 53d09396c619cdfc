#include "dialogs/base_dialog.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/diag.hpp"
#include "dialogs/window_icon.hpp"

namespace dayweave {
namespace {

using tk::Obj;

// Rounded towards minus infinity, as the placement wants it for negative
// differences too.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

bool flag(tk::Interp& ui, std::initializer_list<tk::Arg> words) { return ui.call_int(words) != 0; }

// False also once the main window is gone: Tk's commands then only fail.
bool window_exists(tk::Interp& ui, const std::string& path) {
    try {
        return flag(ui, {"winfo", "exists", path});
    } catch (const tk::TclError&) {
        return false;
    }
}

// A dialog is named and classed like the main window ("dayweave",
// "Dayweave" in the program), which is what the window manager reads as its
// WM_CLASS: taskbars then count it as part of the program, not as a program
// of its own. Tk takes the instance half from the window's name; a name may
// not start with a capital, and the class is the capitalised name.
std::string dialog_name(tk::Interp& ui) {
    std::string name = ui.call_string({"winfo", "class", "."});
    if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return name;
}

// One open dialog per parent is the rule (each holds the input grab); a
// window of that name still there gets a numbered name rather than a clash.
std::string free_window_name(tk::Interp& ui, const std::string& parent) {
    const std::string base = (parent == "." ? std::string() : parent) + "." + dialog_name(ui);
    std::string name = base;
    for (int n = 2; window_exists(ui, name); ++n) name = base + std::to_string(n);
    return name;
}

}  // namespace

BaseDialog::BaseDialog(DialogHost host, std::string title, ColorSet colors)
    : colors(std::move(colors)), ui(host.ui), host_(std::move(host)), title_(std::move(title)) {
    if (!host_.message_box) host_.message_box = std::make_shared<TkMessageBox>(ui);
    window_ = free_window_name(ui, host_.parent);
}

BaseDialog::~BaseDialog() {
    try {
        _close_down();
        if (is_open()) ui.call({"destroy", window_});
    } catch (...) {
        // Nothing may escape a destructor; the interpreter cleans up the rest.
    }
}

// Only while it runs: another dialog may take the same name afterwards.
bool BaseDialog::is_open() const { return ran_ && !closed_ && window_exists(ui, window_); }

std::string BaseDialog::command(std::function<void()> fn, const std::string& hint) {
    commands_.push_back(ui.command(
        [fn = std::move(fn), hint](tk::CallContext&) {
            try {
                fn();
            } catch (const std::exception& e) {
                diag("Fehler im Dialog (" + hint + "): " + e.what());
            } catch (...) {
                diag("Fehler im Dialog (" + hint + "): unbekannter Fehler");
            }
        },
        hint));
    return commands_.back().name();
}

void BaseDialog::run() {
    if (ran_) throw std::logic_error("Ein Dialog läuft nur einmal");
    ran_ = true;
    try {
        _configure_styles();
        // The name is taken now: another dialog may have had it since construction.
        if (window_exists(ui, window_)) window_ = free_window_name(ui, host_.parent);
        ui.call({"toplevel", window_, "-class", ui.call_string({"winfo", "class", "."})});
        ui.call({"wm", "withdraw", window_});
        // A transient of a hidden window would stay hidden with it: a hidden
        // parent hands over to the window of the program that is on screen.
        owner_ = flag(ui, {"winfo", "viewable", parent()}) ? parent() : shown_owner(ui);
        if (!owner_.empty()) {
            ui.call({"wm", "transient", window_, owner_});
        } else {
            // Alone on the screen it holds the program's input: it must not
            // slip under other programs' windows, where nobody would find it.
            ui.call({"wm", "attributes", window_, "-topmost", 1});
        }
        if (!title_.empty()) ui.call({"wm", "title", window_, title_});
        _reset_result();  // whatever a subclass stored before is gone now

        std::string master = window_ + ".body";
        ui.call({"frame", master});
        initial_focus_ = body(master);
        ui.call({"pack", master, "-padx", 5, "-pady", 5});
        buttonbox();
        if (initial_focus_.empty()) initial_focus_ = window_;

        ui.call({"wm", "protocol", window_, "WM_DELETE_WINDOW", command([this] { cancel(); }, "dialog_close")});
        _place();
        ui.call({"focus", initial_focus_});
        _wait();
    } catch (...) {
        _close_down();
        if (is_open()) ui.call({"destroy", window_});
        closed_ = true;
        throw;
    }
    _close_down();
    closed_ = true;
}

void BaseDialog::_configure_styles() {
    ui.call({"ttk::style", "configure", "Dark.TEntry", "-fieldbackground", colors.canvas_bg, "-foreground", colors.fg,
             "-insertcolor", colors.fg, "-bordercolor", colors.canvas_bg, "-borderwidth", 1});
    ui.call({"ttk::style", "map", "Dark.TEntry", "-bordercolor",
             Obj::list({Obj::text("focus"), Obj::text(colors.manual_block)})});
    // A check button in this style does not light up under the pointer.
    Obj frame_bg = ui.call({"ttk::style", "lookup", "TFrame", "-background"});
    Obj active = Obj::list({Obj::text("active"), frame_bg});
    ui.call({"ttk::style", "map", "NoHover.TCheckbutton", "-background", active, "-indicatorbackground", active});
}

void BaseDialog::_place() {
    ui.call({"update", "idletasks"});
    const int width = static_cast<int>(ui.call_int({"winfo", "reqwidth", window_}));
    const int height = static_cast<int>(ui.call_int({"winfo", "reqheight", window_}));
    const int screen_width = static_cast<int>(ui.call_int({"winfo", "screenwidth", window_}));
    const int screen_height = static_cast<int>(ui.call_int({"winfo", "screenheight", window_}));
    int x = 0, y = 0;
    if (!owner_.empty() && flag(ui, {"winfo", "ismapped", owner_})) {
        x = static_cast<int>(ui.call_int({"winfo", "rootx", owner_})) +
            floor_half(static_cast<int>(ui.call_int({"winfo", "width", owner_})) - width);
        y = static_cast<int>(ui.call_int({"winfo", "rooty", owner_})) +
            floor_half(static_cast<int>(ui.call_int({"winfo", "height", owner_})) - height);
        // As little as needed to lie wholly on the screen; the top left wins
        // when the dialog is larger than the screen.
        x = std::max(std::min(x, screen_width - width), 0);
        y = std::max(std::min(y, screen_height - height), 0);
    } else {
        x = floor_half(screen_width - width);
        y = floor_half(screen_height - height);
    }
    ui.call({"wm", "maxsize", window_, screen_width, screen_height});
    ui.call({"wm", "geometry", window_, "+" + std::to_string(x) + "+" + std::to_string(y)});
    ui.call({"wm", "deiconify", window_});
}

void BaseDialog::_wait() {
    try {
        ui.call({"tkwait", "visibility", window_});
    } catch (const tk::TclError&) {
        return;  // closed before it was ever seen
    }
    if (!is_open()) return;
    // The focus given before the window was mapped is only Tk's idea: the X
    // server refuses an unmapped window, and without a window manager to hand
    // a new window the keyboard nobody moves it later. Now it can be moved.
    if (window_exists(ui, initial_focus_)) ui.call({"focus", "-force", initial_focus_});
    try {
        ui.call({"grab", "set", window_});
    } catch (const tk::TclError& e) {
        diag(std::string("Dialog ohne Eingabesperre: ") + e.what());
    }
    // The nested loop: everything scheduled on the GUI thread goes on.
    ui.call({"tkwait", "window", window_});
}

void BaseDialog::_close_down() {
    ui.cancel(title_bar_timer_);
    _closed();
}

std::string BaseDialog::body(const std::string&) {
    _initialize_window_style();
    return {};
}

void BaseDialog::buttonbox() {
    const std::string box = window_ + ".buttons";
    const std::string ok_command = command([this] { ok(); }, "dialog_ok");
    const std::string cancel_command = command([this] { cancel(); }, "dialog_cancel");
    ui.call({"ttk::frame", box});
    ui.call({"ttk::button", box + ".ok", "-text", "OK", "-width", 10, "-command", ok_command, "-default", "active"});
    ui.call({"pack", box + ".ok", "-side", "left", "-padx", 5, "-pady", 5});
    ui.call({"ttk::button", box + ".cancel", "-text", "Abbrechen", "-width", 10, "-command", cancel_command});
    ui.call({"pack", box + ".cancel", "-side", "left", "-padx", 5, "-pady", 5});
    // On the dialog window: its bindings come after each widget's own, so
    // the keys work wherever the focus is, and a text field has inserted its
    // line break before Return confirms.
    ui.call({"bind", window_, "<Return>", ok_command});
    ui.call({"bind", window_, "<Escape>", cancel_command});
    ui.call({"pack", box});
}

void BaseDialog::ok() {
    if (!is_open()) return;
    if (!validate()) {
        ui.call({"focus", initial_focus_});
        return;
    }
    ui.call({"wm", "withdraw", window_});
    ui.call({"update", "idletasks"});
    try {
        apply();
    } catch (const std::exception& e) {
        diag(std::string("Fehler beim Übernehmen des Dialogs: ") + e.what());
    } catch (...) {
        diag("Fehler beim Übernehmen des Dialogs: unbekannter Fehler");
    }
    cancel();
}

void BaseDialog::cancel() {
    if (window_exists(ui, parent())) ui.call({"focus", parent()});
    if (is_open()) ui.call({"destroy", window_});
}

void BaseDialog::_initialize_window_style() {
    try {
        set_window_icon(ui, window_, false);
    } catch (const std::exception&) {
        diag("Dialog-Icon 'icon.ico' nicht gefunden.");
    }
    ui.cancel(title_bar_timer_);
    title_bar_timer_ = ui.after(50, [this] {
        title_bar_timer_ = 0;
        _set_dark_title_bar();
    });
}

void BaseDialog::_set_dark_title_bar() {
    try {
        if (!host_.platform || !is_open()) return;
        host_.platform->enable_dark_title_bar(toplevel_window(ui, window_));
    } catch (...) {
        // The title bar stays as the system draws it.
    }
}

}  // namespace dayweave
