#pragma once
// What the dialog tests share: a display of their own (tests in parallel
// would otherwise take the keyboard focus from each other), steps that drive
// a modal dialog from inside its event loop, real key and mouse events, and
// a gate that holds the fake service's answers.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/json.hpp"
#include "dialogs/base_dialog.hpp"
#include "dialogs/message_box.hpp"
#include "support/fake_platform.hpp"
#include "support/private_display.hpp"
#include "support/test_support.hpp"
#include "tk/tk.hpp"

namespace dayweave::testing {

// Steps that run one after the other inside the event loop (every 10 ms a
// look), each once its condition holds. When a step does not come within
// the time-out, the test fails and every open dialog is destroyed, so a
// modal run can't hang the test.
class Steps {
public:
    explicit Steps(tk::Interp& ui, int timeout_ms = 15000) : ui_(ui), timeout_ms_(timeout_ms) {}
    ~Steps() { ui_.cancel(timer_); }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;

    Steps& when(std::function<bool()> ready, std::function<void()> act = {});
    Steps& then(std::function<void()> act) { return when([] { return true; }, std::move(act)); }
    void start();
    bool finished() const { return next_ >= steps_.size(); }

private:
    void poll();
    void abort(const std::string& why);
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    tk::Interp& ui_;
    int timeout_ms_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    tk::TimerId timer_ = 0;
    std::chrono::steady_clock::time_point deadline_;
};

// Every toplevel child of "." but the main window: open dialogs and boxes.
std::vector<std::string> open_toplevels(tk::Interp& ui);
void destroy_open_toplevels(tk::Interp& ui);

// Real events, delivered the way the X server would: keys to the focus.
void press_key(tk::Interp& ui, const std::string& widget, const std::string& keysym);
void type_text(tk::Interp& ui, const std::string& widget, const std::string& text);  // letters, digits, space
void click(tk::Interp& ui, const std::string& widget, int x, int y);
void double_click(tk::Interp& ui, const std::string& widget, int x, int y);
// The centre of a listbox line, in the listbox's coordinates.
std::pair<int, int> line_centre(tk::Interp& ui, const std::string& listbox, int index);
std::string focus_of(tk::Interp& ui);
// Tk gives `widget` the focus and the X server sends the keyboard into the
// toplevel `window`: Tk names its focus before the server has moved it, and
// keys pressed in between would go nowhere.
bool has_focus(tk::Interp& ui, const std::string& window, const std::string& widget);
std::vector<std::string> listbox_lines(tk::Interp& ui, const std::string& listbox);

// Holds whoever waits on it until opened (or until it goes).
class Gate {
public:
    ~Gate() { open(); }
    void open();
    // False when the 20-second safety time-out ended the wait.
    bool wait();
    int waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

// The text of parameter `name` in a raw query, decoded.
std::string query_parameter(const std::string& raw_query, const std::string& name);

// Runs the test in a directory of its own (dialogs read "icon.ico" from it
// when there is none beside the program).
class WorkingDir {
public:
    explicit WorkingDir(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// A private display, a temporary home with the data folder, a working
// directory with the icon, the main window shown at a known place with the
// keyboard focus, and recorded message boxes.
class DialogTest : public ::testing::Test {
protected:
    DialogTest();
    ~DialogTest() override;

    PrivateDisplay display;
    TempHome home;
    DiagCapture capture;
    std::string cwd = make_temp_dir("dayweave-dialog-cwd");
    WorkingDir working_dir{cwd};
    std::unique_ptr<tk::Interp> owned_ui;
    tk::Interp& ui;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<RecordingMessageBox> boxes = std::make_shared<RecordingMessageBox>();

    DialogHost host(const std::string& parent = ".");
    void show_parent(int x, int y, int width, int height);
    void write_config(const Json& config);
    void remove_icon();
};

}  // namespace dayweave::testing
