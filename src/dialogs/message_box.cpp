#include "dialogs/message_box.hpp"

#include <utility>

namespace dayweave {

std::string TkMessageBox::show(const char* icon, const char* type, const std::string& parent, const std::string& title,
                               const std::string& message) {
    return ui_.call_string({"tk_messageBox", "-icon", icon, "-type", type, "-title", title, "-message", message,
                            "-parent", parent});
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
