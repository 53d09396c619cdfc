#include "app/app_tray.hpp"

#include "common/diag.hpp"
#include "image/tray_image.hpp"

namespace dayweave {

std::unique_ptr<TrayIcon> start_app_tray(tk::Poster poster, std::function<void()> show, std::function<void()> quit,
                                         const std::string& icon_path) {
    RgbaImage image = create_icon_image(icon_path);
    std::vector<TrayMenuItem> items = {
        {"Anzeigen", std::move(show), true},
        {"Beenden", std::move(quit), false},
    };
    // A poster whose interpreter is gone throws; the tray drops the action then.
    TrayPost post = [poster](std::function<void()> fn) { poster.post(std::move(fn)); };
    return make_tray("Dayweave", TrayImage{image.width, image.height, std::move(image.pixels)}, "Dayweave",
                     std::move(items), std::move(post));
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
