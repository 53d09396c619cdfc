#include "support/posted_menu.hpp"

namespace dayweave::testing {

bool posts_menu(tk::Interp& ui, const std::string& menu, const std::function<void()>& post) {
    post();
    return ui.call_int({"winfo", "exists", menu}) && ui.call_int({"winfo", "ismapped", menu});
}

}  // namespace dayweave::testing
