#include "app/app_tray.hpp"

#include "common/diag.hpp"
#include "image/tray_image.hpp"
#include "platform/install_paths.hpp"

namespace dayweave {

namespace {

// GUI thread, while `root` lives (it runs only as a posted function of it).
void keep_hidden_window_reachable(tk::Interp& root) {
    if (!root.main_window_exists() || root.call_string({"wm", "state", "."}) != "withdrawn") return;
    diag("Infobereich nicht mehr vorhanden: das ausgeblendete Fenster wird minimiert.");
    root.call({"wm", "iconify", "."});
}

}  // namespace

std::unique_ptr<TrayIcon> start_app_tray(tk::Interp& root, PlatformKind kind, std::function<void()> show,
                                         std::function<void()> quit) {
    RgbaImage image = create_icon_image(install_paths::asset_path("icon.png"));
    std::vector<TrayMenuItem> items = {
        {"Anzeigen", std::move(show), true},
        {"Beenden", std::move(quit), false},
    };
    // A poster whose interpreter is gone throws; the tray drops the action then.
    TrayPost post = [poster = root.poster()](std::function<void()> fn) { poster.post(std::move(fn)); };
    auto on_host_change = [&root](bool present) {
        if (!present) keep_hidden_window_reachable(root);
    };
    return make_tray(kind, "Dayweave", std::move(image), "Dayweave",
                     std::move(items), std::move(post), std::move(on_host_change));
}

const char* CloseBoxRule::action(const TrayIcon* tray) {
    if (tray && tray->host_present()) {
        said_ = false;  // should the host go away later, say it again
        return "withdraw";
    }
    if (!said_) {
        said_ = true;
        diag("Kein Infobereich für das Symbol vorhanden: das Fenster wird minimiert statt ausgeblendet.");
    }
    return "iconify";
}

}  // namespace dayweave
