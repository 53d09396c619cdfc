#pragma once
// The standard message boxes, behind a seam: the dialogs and the main window
// show errors, notes and yes/no questions through it, and tests answer them
// and read what the user would have read.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tk/tk.hpp"

namespace dayweave {

// The window a box or dialog belongs over, decided when it is shown: the
// innermost of the program's dialogs that is on screen, else the main window
// if it is; "" when nothing of the program is on screen (the main window
// hidden to the tray). A hidden owner would take its transient with it, or
// leave it under other windows, where a modal box blocks the program unseen.
// GUI thread.
std::string shown_owner(tk::Interp& ui);

class MessageBox {
public:
    virtual ~MessageBox() = default;
    // Each shows a modal box on behalf of the window `parent` (a Tk path)
    // and returns once the user has closed it; GUI thread only.
    virtual void error(const std::string& parent, const std::string& title, const std::string& message) = 0;
    virtual void info(const std::string& parent, const std::string& title, const std::string& message) = 0;
    // True when the user answers "yes".
    virtual bool ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) = 0;
};

// Tk's own boxes (tk_messageBox). They run a nested event loop until closed.
// A box goes over shown_owner(), whatever `parent` says: a dialog that
// applies its result has already hidden itself. With no owner on screen
// the box stands alone, centred and kept above other windows.
class TkMessageBox final : public MessageBox {
public:
    explicit TkMessageBox(tk::Interp& ui) : ui_(ui) {}
    void error(const std::string& parent, const std::string& title, const std::string& message) override;
    void info(const std::string& parent, const std::string& title, const std::string& message) override;
    bool ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) override;

private:
    std::string show(const char* icon, const char* type, const std::string& parent, const std::string& title,
                     const std::string& message);
    tk::Interp& ui_;
};

// For tests: shows nothing, records every box and answers questions from a list.
class RecordingMessageBox final : public MessageBox {
public:
    struct Shown {
        std::string kind;  // "error", "info" or "yesno"
        std::string parent;
        std::string title;
        std::string message;
        bool operator==(const Shown&) const = default;
    };

    std::vector<Shown> shown;
    std::deque<bool> answers;     // for ask_yes_no, taken in order
    bool default_answer = false;  // once the list is used up: "no"
    // Runs while the box counts as open, for a look at the state around it.
    std::function<void(const Shown&)> on_show;

    void error(const std::string& parent, const std::string& title, const std::string& message) override;
    void info(const std::string& parent, const std::string& title, const std::string& message) override;
    bool ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) override;

private:
    void record(Shown box);
};

}  // namespace dayweave
