#include "support/message_box_window.hpp"

#include <functional>

// X11: Tk's box is a toplevel of class Dialog with its text in ".msg" and a
// button per answer, named by it.
namespace dayweave::testing {
namespace {

std::string shown_box(tk::Interp& ui) {
    std::function<std::string(const std::string&)> walk = [&](const std::string& parent) -> std::string {
        for (const tk::Obj& child : ui.call({"winfo", "children", parent}).elements(ui.raw())) {
            const std::string path = child.str();
            if (ui.call_string({"winfo", "toplevel", path}) == path && ui.call_string({"winfo", "class", path}) == "Dialog" &&
                ui.call_int({"winfo", "exists", path + ".msg"}) && ui.call_int({"winfo", "viewable", path}))
                return path;
            std::string inner = walk(path);
            if (!inner.empty()) return inner;
        }
        return {};
    };
    return walk(".");
}

}  // namespace

std::optional<ShownMessageBox> shown_message_box(tk::Interp& ui) {
    const std::string box = shown_box(ui);
    if (box.empty()) return std::nullopt;
    ShownMessageBox seen;
    seen.title = ui.call_string({"wm", "title", box});
    seen.message = ui.call_string({box + ".msg", "cget", "-text"});
    seen.owner = ui.call_string({"wm", "transient", box});
    seen.topmost = ui.call_int({"wm", "attributes", box, "-topmost"}) != 0;
    return seen;
}

bool answer_message_box(tk::Interp& ui, const std::string& button) {
    const std::string box = shown_box(ui);
    if (box.empty()) return false;
    ui.call({box + "." + button, "invoke"});
    return true;
}

}  // namespace dayweave::testing
