#include "dialogs/message_box.hpp"

#include <utility>

namespace dayweave {
namespace {

bool shown(tk::Interp& ui, const std::string& window) {
    try {
        return ui.call_int({"winfo", "viewable", window}) != 0;
    } catch (const tk::TclError&) {
        return false;  // gone, or the main window with it
    }
}

// The dialogs carry the main window's class, and each one is a child of the
// window that opened it: the innermost one on screen is the deepest shown
// one below `window`, looked for through hidden ones too; "" for none.
std::string innermost_shown_dialog(tk::Interp& ui, const std::string& window, const std::string& dialog_class) {
    for (const tk::Obj& child : ui.call({"winfo", "children", window}).elements(ui.raw())) {
        const std::string path = child.str();
        if (ui.call_string({"winfo", "toplevel", path}) != path) continue;
        if (ui.call_string({"winfo", "class", path}) != dialog_class) continue;
        std::string inner = innermost_shown_dialog(ui, path, dialog_class);
        if (!inner.empty()) return inner;
        if (shown(ui, path)) return path;
    }
    return {};
}

}  // namespace

std::string shown_owner(tk::Interp& ui) {
    if (!ui.main_window_exists()) return {};
    const std::string dialog = innermost_shown_dialog(ui, ".", ui.call_string({"winfo", "class", "."}));
    if (!dialog.empty()) return dialog;
    return shown(ui, ".") ? "." : std::string();
}

std::string TkMessageBox::show(const char* icon, const char* type, const std::string&, const std::string& title,
                               const std::string& message) {
    const std::string owner = shown_owner(ui_);
    if (!owner.empty())
        return ui_.call_string({"tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message,
                                "-parent", owner});
    // Alone on the screen, the box must not slip under other programs'
    // windows while it holds the program. Tk builds it under this name and
    // lets idle work run before it maps it: the hint is there at the first map.
    const std::string box = ".__tk__messagebox";
    tk::Command keep_above = ui_.command(
        [box](tk::CallContext& ctx) {
            if (ctx.interp.call_int({"winfo", "exists", box})) ctx.interp.call({"wm", "attributes", box, "-topmost", 1});
        },
        "box_above");
    const std::string pending = ui_.call_string({"after", "idle", keep_above.name()});
    try {
        std::string answer = ui_.call_string(
            {"tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message});
        ui_.call({"after", "cancel", pending});
        return answer;
    } catch (...) {
        ui_.call({"after", "cancel", pending});
        throw;
    }
}

void TkMessageBox::error(const std::string& parent, const std::string& title, const std::string& message) {
    show("error", "ok", parent, title, message);
}

void TkMessageBox::info(const std::string& parent, const std::string& title, const std::string& message) {
    show("info", "ok", parent, title, message);
}

bool TkMessageBox::ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) {
    return show("question", "yesno", parent, title, message) == "yes";
}

void RecordingMessageBox::record(Shown box) {
    shown.push_back(box);
    if (on_show) on_show(shown.back());
}

void RecordingMessageBox::error(const std::string& parent, const std::string& title, const std::string& message) {
    record({"error", parent, title, message});
}

void RecordingMessageBox::info(const std::string& parent, const std::string& title, const std::string& message) {
    record({"info", parent, title, message});
}

bool RecordingMessageBox::ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) {
    record({"yesno", parent, title, message});
    if (answers.empty()) return default_answer;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace dayweave
