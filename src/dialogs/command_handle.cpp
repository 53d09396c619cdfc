#include "dialogs/command_handle.hpp"

#include <utility>

namespace dayweave {

CommandHandle::CommandHandle(tk::Interp& ui, tk::Callback fn, const std::string& hint)
    : ui_(&ui), name_(ui.command(std::move(fn), hint)) {}

CommandHandle::~CommandHandle() { reset(); }

CommandHandle::CommandHandle(CommandHandle&& other) noexcept
    : ui_(std::exchange(other.ui_, nullptr)), name_(std::move(other.name_)) {
    other.name_.clear();
}

CommandHandle& CommandHandle::operator=(CommandHandle&& other) noexcept {
    if (this != &other) {
        reset();
        ui_ = std::exchange(other.ui_, nullptr);
        name_ = std::move(other.name_);
        other.name_.clear();
    }
    return *this;
}

void CommandHandle::reset() noexcept {
    if (ui_ && !name_.empty()) ui_->delete_command(name_);
    ui_ = nullptr;
    name_.clear();
}

CommandHandle make_command(tk::Interp& ui, tk::Callback fn, const std::string& hint) {
    return CommandHandle(ui, std::move(fn), hint);
}

}  // namespace dayweave
