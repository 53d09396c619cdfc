#include "dialogs/command_handle.hpp"

#include <utility>

namespace dayweave {

CommandHandle::CommandHandle(tk::Interp& ui, tk::Callback fn, const std::string& hint)
    : command_(ui.command(std::move(fn), hint)) {}

CommandHandle make_command(tk::Interp& ui, tk::Callback fn, const std::string& hint) {
    return CommandHandle(ui, std::move(fn), hint);
}

}  // namespace dayweave
