#include "dialogs/window_icon.hpp"

#include <vector>

#include "image/ico.hpp"
#include "platform/install_paths.hpp"

namespace dayweave {

void set_window_icon(tk::Interp& ui, const std::string& window, bool for_all_toplevels) {
    std::vector<tk::Obj> words{tk::Obj::text("wm"), tk::Obj::text("iconphoto"), tk::Obj::text(window)};
    if (for_all_toplevels) words.push_back(tk::Obj::text("-default"));
    std::vector<tk::Obj> photos;
    // Tk copies the pixels into the window's property (and its default) at
    // once, so the photos go again whatever happens.
    auto drop_photos = [&] {
        for (const tk::Obj& photo : photos) {
            try {
                ui.call({"image", "delete", photo});
            } catch (const tk::TclError&) {
            }
        }
    };
    try {
        for (const RgbaImage& size : read_ico(install_paths::asset_path("icon.ico"))) {
            photos.push_back(tk::Obj::text(tk::photo_from_rgba(ui, size.width, size.height, size.pixels.data())));
        }
        words.insert(words.end(), photos.begin(), photos.end());
        ui.call(words);
    } catch (...) {
        drop_photos();
        throw;
    }
    drop_photos();
}

ToplevelWindow toplevel_window(tk::Interp& ui, const std::string& window) {
    return ToplevelWindow{window, std::stoull(ui.call_string({"winfo", "id", window}), nullptr, 0)};
}

}  // namespace dayweave
