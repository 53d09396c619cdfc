#pragma once
// The dark modal dialog family: a toplevel over its parent whose content and
// button row come from hooks, shown with an input grab while a nested event
// loop keeps the rest of the program (timers, redraws) running.
//
// Building and running are two steps. A constructor that ran the modal loop
// would have to call the hooks, and C++ does not dispatch virtual calls from
// a base constructor to the subclass. So the opener constructs the dialog,
// then calls run(), which configures the styles, resets `result`, runs
// body(), buttonbox() and the modal wait, and returns once the dialog has
// closed; then the opener reads `result`. Each dialog runs once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/message_box.hpp"
#include "platform/platform.hpp"
#include "tk/tk.hpp"

namespace dayweave {

// The colours every dialog is given: "#rrggbb" texts.
struct ColorSet {
    std::string bg;            // window and body background
    std::string canvas_bg;     // field backgrounds
    std::string fg;            // text and insertion cursor
    std::string manual_block;  // focus border, selection
};

// What a dialog takes from the code that opens it. The interpreter and the
// platform must outlive the dialog object.
struct DialogHost {
    tk::Interp& ui;
    std::string parent = ".";                 // Tk path of the owning window
    std::shared_ptr<MessageBox> message_box;  // empty: Tk's own boxes
    std::shared_ptr<Platform> platform;       // for the dark title bar; empty: none
};

class BaseDialog {
public:
    BaseDialog(DialogHost host, std::string title, ColorSet colors);
    virtual ~BaseDialog();
    BaseDialog(const BaseDialog&) = delete;
    BaseDialog& operator=(const BaseDialog&) = delete;

    // Builds, shows and runs the dialog; returns when it has closed. GUI
    // thread; runs the event loop meanwhile. A failure while building closes
    // the dialog and is thrown on.
    void run();

    // The two ways of closing: OK hides the dialog, applies, then closes
    // (also when apply fails); cancel closes.
    void ok();
    void cancel();

    const ColorSet colors;
    // Tk path of the dialog window ("<parent>.dayweave" in the program); the
    // window exists only while it is open.
    const std::string& window() const { return window_; }
    const std::string& parent() const { return host_.parent; }
    bool is_open() const;

protected:
    // Builds the content into `master` and gives the widget that gets the
    // keyboard focus first, or "". The base's version sets the window style.
    virtual std::string body(const std::string& master);
    // The row OK / "Abbrechen", Return and Escape anywhere in the dialog.
    virtual void buttonbox();
    virtual void apply() {}
    virtual bool validate() { return true; }
    // Clears what the dialog hands back; ResultDialog holds the result.
    virtual void _reset_result() {}
    // Runs once the dialog window is gone, before run() returns.
    virtual void _closed() {}

    // The icon and, 50 ms later, the dark title bar.
    void _initialize_window_style();
    // Best effort: a failure leaves the title bar as the system draws it.
    void _set_dark_title_bar();

    // A command that lives as long as the dialog; exceptions in `fn` are
    // printed and never reach Tcl.
    std::string command(std::function<void()> fn, const std::string& hint);
    MessageBox& message_box() { return *host_.message_box; }

    tk::Interp& ui;

private:
    void _configure_styles();
    void _place();
    void _wait();
    void _close_down();

    DialogHost host_;
    std::string title_;
    std::string window_;
    std::string owner_;  // what the dialog is transient for and placed over; "" for none
    std::string initial_focus_;
    std::vector<tk::Command> commands_;
    tk::TimerId title_bar_timer_ = 0;
    bool ran_ = false;
    bool closed_ = false;
};

// A dialog that hands its opener a value: nothing unless apply stores one.
template <class Result>
class ResultDialog : public BaseDialog {
public:
    using BaseDialog::BaseDialog;
    std::optional<Result> result;

protected:
    void _reset_result() final { result.reset(); }
};

}  // namespace dayweave
