#pragma once
// A Tcl command that lives exactly as long as its handle. The dialogs keep
// every command they register in one of these, so no name outlives the
// dialog that bound it.
#include <string>

#include "tk/tk.hpp"

namespace dayweave {

class CommandHandle {
public:
    CommandHandle() = default;
    CommandHandle(tk::Interp& ui, tk::Callback fn, const std::string& hint);

    const std::string& name() const { return command_.name(); }

private:
    tk::Command command_;
};

// The one place where the dialogs register a command.
CommandHandle make_command(tk::Interp& ui, tk::Callback fn, const std::string& hint);

}  // namespace dayweave
