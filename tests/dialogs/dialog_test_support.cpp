#include "dialogs/dialog_test_support.hpp"

#include <stdexcept>

#include "dialogs/dialog_colors.hpp"
#include "store/app_config.hpp"

namespace dayweave::testing {

// ---- Steps ---------------------------------------------------------------

Steps& Steps::when(std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(ready), std::move(act)});
    return *this;
}

void Steps::start() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    timer_ = ui_.after(0, [this] { poll(); });
}

void Steps::poll() {
    timer_ = 0;
    try {
        while (next_ < steps_.size() && steps_[next_].ready()) {
            Step& step = steps_[next_++];
            if (step.act) step.act();
        }
    } catch (const std::exception& e) {
        abort("step " + std::to_string(next_) + " failed: " + e.what());
        return;
    }
    if (finished()) return;
    if (std::chrono::steady_clock::now() > deadline_) {
        abort("step " + std::to_string(next_ + 1) + " did not come in time");
        return;
    }
    timer_ = ui_.after(10, [this] { poll(); });
}

void Steps::abort(const std::string& why) {
    ADD_FAILURE() << why;
    next_ = steps_.size();
    destroy_open_toplevels(ui_);
}

std::vector<std::string> open_toplevels(tk::Interp& ui) {
    std::vector<std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& parent) {
        for (const tk::Obj& child : ui.call({"winfo", "children", parent}).elements(ui.raw())) {
            std::string path = child.str();
            if (ui.call_string({"winfo", "toplevel", path}) == path) out.push_back(path);
            walk(path);
        }
    };
    walk(".");
    return out;
}

void destroy_open_toplevels(tk::Interp& ui) {
    for (const std::string& w : open_toplevels(ui))
        if (ui.call_int({"winfo", "exists", w})) ui.call({"destroy", w});
}

// ---- events ----------------------------------------------------------------

void press_key(tk::Interp& ui, const std::string& widget, const std::string& keysym) {
    ui.call({"event", "generate", widget, "<KeyPress>", "-keysym", keysym});
    // The press may have closed the dialog (Return, Escape).
    if (ui.call_int({"winfo", "exists", widget})) ui.call({"event", "generate", widget, "<KeyRelease>", "-keysym", keysym});
}

void type_text(tk::Interp& ui, const std::string& widget, const std::string& text) {
    for (char c : text) press_key(ui, widget, c == ' ' ? std::string("space") : std::string(1, c));
}

void click(tk::Interp& ui, const std::string& widget, int x, int y) {
    ui.call({"event", "generate", widget, "<ButtonPress-1>", "-x", x, "-y", y});
    if (ui.call_int({"winfo", "exists", widget}))
        ui.call({"event", "generate", widget, "<ButtonRelease-1>", "-x", x, "-y", y});
}

void double_click(tk::Interp& ui, const std::string& widget, int x, int y) {
    click(ui, widget, x, y);
    if (ui.call_int({"winfo", "exists", widget})) click(ui, widget, x, y);
}

std::pair<int, int> line_centre(tk::Interp& ui, const std::string& listbox, int index) {
    std::vector<tk::Obj> box = ui.call({listbox, "bbox", index}).elements(ui.raw());
    if (box.size() != 4) throw std::runtime_error("line not shown");
    return {static_cast<int>(box[0].to_int() + box[2].to_int() / 2), static_cast<int>(box[1].to_int() + box[3].to_int() / 2)};
}

std::string focus_of(tk::Interp& ui) { return ui.call_string({"focus"}); }

bool has_focus(tk::Interp& ui, const std::string& window, const std::string& widget) {
    return focus_of(ui) == widget && ui.call_int({"winfo", "ismapped", window}) && keyboard_in(ui, window);
}

std::vector<std::string> listbox_lines(tk::Interp& ui, const std::string& listbox) {
    std::vector<std::string> lines;
    for (const tk::Obj& line : ui.call({listbox, "get", 0, "end"}).elements(ui.raw())) lines.push_back(line.str());
    return lines;
}

// ---- Gate ------------------------------------------------------------------

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

bool Gate::wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    bool opened = cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    --waiting_;
    return opened;
}

int Gate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::string query_parameter(const std::string& raw_query, const std::string& name) {
    size_t start = 0;
    while (start <= raw_query.size()) {
        size_t end = raw_query.find('&', start);
        if (end == std::string::npos) end = raw_query.size();
        std::string part = raw_query.substr(start, end - start);
        if (part.rfind(name + "=", 0) == 0) {
            std::string out;
            for (size_t i = name.size() + 1; i < part.size(); ++i) {
                if (part[i] == '+') out += ' ';
                else if (part[i] == '%' && i + 2 < part.size()) {
                    out += static_cast<char>(std::stoi(part.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else out += part[i];
            }
            return out;
        }
        start = end + 1;
    }
    return {};
}

// ---- DialogTest --------------------------------------------------------------

DialogTest::DialogTest() : owned_ui(std::make_unique<tk::Interp>()), ui(*owned_ui) {
    app_config::load();
    tk::set_message_locale(ui, "de");  // as the program does before its first box
    std::filesystem::copy_file(std::string(DAYWEAVE_BUILD_DIR) + "/icon.ico", cwd + "/icon.ico");
    apply_main_window_styles(ui);
    show_parent(200, 150, 800, 600);
}

DialogTest::~DialogTest() {
    owned_ui.reset();
    std::error_code ec;
    std::filesystem::remove_all(cwd, ec);
}

DialogHost DialogTest::host(const std::string& parent) { return DialogHost{ui, parent, boxes, platform}; }

void DialogTest::show_parent(int x, int y, int width, int height) {
    ui.call({"wm", "deiconify", "."});
    ui.call({"wm", "geometry", ".",
             std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y)});
    ui.call({"update"});
    // The user works in the main window when a dialog opens: it has the focus.
    ui.call({"focus", "-force", "."});
    ui.run_until([&] { return focus_of(ui) == "."; }, 2000);
}

void DialogTest::write_config(const Json& config) { write_file(app_config::CONFIG_PATH(), config.dump(2)); }

void DialogTest::remove_icon() { std::filesystem::remove(cwd + "/icon.ico"); }

}  // namespace dayweave::testing
