// Opening the task search dialog next to a plain Tcl script that builds the
// same widgets in the same interpreter, both up to the same moment: the
// input grab set on the shown window, the search field holding the focus.
// Both give the window the program's icon: ours from icon.ico, the script
// the same pictures as PNG files, read by Tk itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "dialogs/dialog_colors.hpp"
#include "dialogs/search_dialog.hpp"
#include "image/ico.hpp"
#include "image/image.hpp"
#include "medians.hpp"
#include "platform/install_paths.hpp"
#include "store/app_config.hpp"
#include "support/test_support.hpp"

namespace dayweave {
namespace {

using bench::median;

using Clock = std::chrono::steady_clock;

// The dialog's widgets, its styles, placement, focus and modal wait, written
// as a script; closed as soon as the field has the focus.
const char* PLAIN_SCRIPT = R"tcl(
set w .plain
ttk::style configure Dark.TEntry -fieldbackground #3a3a3a -foreground #d0d0d0 -insertcolor #d0d0d0 -bordercolor #3a3a3a -borderwidth 1
ttk::style map Dark.TEntry -bordercolor {focus #f18557}
set fbg [ttk::style lookup TFrame -background]
ttk::style map NoHover.TCheckbutton -background [list active $fbg] -indicatorbackground [list active $fbg]
toplevel $w
wm withdraw $w
if {[winfo viewable .]} {wm transient $w .}
wm title $w "Aufgabe zuweisen"
frame $w.body
set icons {}
foreach file $::plain_icon_files { lappend icons [image create photo -file $file -format png] }
wm iconphoto $w {*}$icons
foreach icon $icons { image delete $icon }
after 50 {}
$w configure -background #2e2e2e
$w.body configure -background #2e2e2e
set f $w.body.frame
ttk::frame $f -padding 10
pack $f -fill both -expand 1
ttk::label $f.heading -text "0,25 h zuweisen" -font {{Segoe UI} 10 bold}
pack $f.heading -anchor w -pady {0 10}
ttk::label $f.search_label -text "Aufgabe suchen:"
pack $f.search_label -anchor w
ttk::entry $f.entry -width 50 -style Dark.TEntry
bind $f.entry <KeyRelease> {}
pack $f.entry -fill x -pady {2 10}
ttk::frame $f.list
pack $f.list -fill both -expand 1
listbox $f.list.listbox -height 10 -selectmode single -background #3a3a3a -foreground #d0d0d0 -selectbackground #f18557 -highlightthickness 0 -borderwidth 0 -activestyle none -exportselection 0 -yscrollcommand [list $f.list.scrollbar set]
bind $f.list.listbox <Double-Button-1> {}
pack $f.list.listbox -side left -fill both -expand 1
ttk::scrollbar $f.list.scrollbar -orient vertical -command [list $f.list.listbox yview]
pack $f.list.scrollbar -side right -fill y
ttk::label $f.comment_label -text "Kommentar:"
pack $f.comment_label -anchor w -pady {10 2}
text $f.comment -height 4 -width 50 -background #3a3a3a -foreground #d0d0d0 -insertbackground #d0d0d0 -highlightthickness 0 -borderwidth 0
pack $f.comment -fill x -pady {0 10}
ttk::label $f.field_label0 -text "Activity:"
pack $f.field_label0 -anchor w -pady {5 2}
set ::plain_field0 Entwicklung
ttk::combobox $f.field0 -textvariable ::plain_field0 -values {Entwicklung Besprechung} -state readonly -style Dark.TCombobox
pack $f.field0 -fill x
after 100 {}
pack $w.body -padx 5 -pady 5
ttk::frame $w.buttons
ttk::button $w.buttons.ok -text OK -width 10 -command {} -default active
pack $w.buttons.ok -side left -padx 5 -pady 5
ttk::button $w.buttons.cancel -text Abbrechen -width 10 -command [list destroy $w]
pack $w.buttons.cancel -side left -padx 5 -pady 5
bind $w <Return> {}
bind $w <Escape> {}
pack $w.buttons
wm protocol $w WM_DELETE_WINDOW [list destroy $w]
update idletasks
set width [winfo reqwidth $w]
set height [winfo reqheight $w]
set x [expr {[winfo rootx .] + ([winfo width .] - $width) / 2}]
set y [expr {[winfo rooty .] + ([winfo height .] - $height) / 2}]
wm maxsize $w [winfo screenwidth $w] [winfo screenheight $w]
wm geometry $w +$x+$y
wm deiconify $w
focus $f.entry
tkwait visibility $w
focus -force $f.entry
grab set $w
tkwait window $w
)tcl";

struct Setup {
    testing::TempHome home;
    tk::Interp ui;
    Setup() {
        app_config::load();  // the template, with one custom field
        std::vector<tk::Obj> icon_files;
        const std::vector<RgbaImage> icons = read_ico(install_paths::asset_path("icon.ico"));
        for (std::size_t i = 0; i < icons.size(); ++i) {
            const std::string file = home.path() + "/icon" + std::to_string(i) + ".png";
            write_png(file, icons[i]);
            icon_files.push_back(tk::Obj::text(file));
        }
        ui.call({"set", "::plain_icon_files", tk::Obj::list(icon_files)});
        // A procedure, compiled once, as our dialog's code is.
        ui.call({"proc", "::plain_dialog", "", PLAIN_SCRIPT});
        testing::apply_main_window_styles(ui);
        ui.call({"wm", "geometry", ".", "800x600+200+150"});
        ui.call({"update"});
        ui.call({"focus", "-force", "."});
    }
};

// Looks every millisecond, inside the dialog's own wait, for the grab on
// `window` with `field` holding the focus; then notes the time since `start`
// in `opened` and closes the window with `close`. The same for both sides.
// `field` is read at each look: the dialog names its field while it is built.
std::function<void()> watch_for_grab(tk::Interp& ui, const std::string& window, const std::string& field,
                                     Clock::time_point start, double& opened, std::function<void()> close) {
    auto look = std::make_shared<std::function<void()>>();
    *look = [&ui, window, &field, start, &opened, close = std::move(close), look_once = std::weak_ptr(look)] {
        if (ui.call_string({"grab", "current"}) == window && ui.call_string({"focus"}) == field) {
            opened = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            close();
        } else if (auto again = look_once.lock()) {
            ui.after(1, *again);
        }
    };
    return [look] { (*look)(); };
}

void BM_SearchDialogOpen(benchmark::State& state) {
    Setup setup;
    tk::Interp& ui = setup.ui;
    std::vector<double> dialog_ms, script_ms;
    for (auto _ : state) {
        double opened = 0;
        {
            auto start = Clock::now();
            SearchDialog dialog(DialogHost{ui, ".", std::make_shared<RecordingMessageBox>(), nullptr},
                                "Aufgabe zuweisen", main_window_colors(), 0.25);
            auto look = watch_for_grab(ui, dialog.window(), dialog.entry, start, opened, [&] { dialog.cancel(); });
            ui.after(1, look);
            dialog.run();
        }
        dialog_ms.push_back(opened);

        auto start = Clock::now();
        const std::string field = ".plain.body.frame.entry";
        auto look = watch_for_grab(ui, ".plain", field, start, opened, [&] {
            ui.call({"focus", "."});
            ui.call({"destroy", ".plain"});
        });
        ui.after(1, look);
        ui.call({"::plain_dialog"});
        script_ms.push_back(opened);
        ui.call({"update"});
    }
    state.counters["dialog_ms"] = median(dialog_ms);
    state.counters["script_ms"] = median(script_ms);
    state.counters["ratio"] = median(dialog_ms) / median(script_ms);
    state.counters["pair_ratio"] = bench::median_of_ratios(dialog_ms, script_ms);
}
BENCHMARK(BM_SearchDialogOpen)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dayweave
