#include "capture/icon_cache.hpp"

#include <filesystem>

#include "common/diag.hpp"
#include "common/fs_path.hpp"
#include "image/image.hpp"
#include "platform/os.hpp"
#include "store/icon_files.hpp"

namespace dayweave {

void ensure_icon(Platform& platform, const std::string& folder, const std::string& app_name,
                 const std::string& exe_path, WindowHandle window) {
    std::optional<std::string> path = icon_path(folder, app_name);
    if (!path) return;
    std::error_code ec;
    if (std::filesystem::symlink_status(fs_path(*path), ec).type() != std::filesystem::file_type::not_found) return;
    try {
        std::optional<RgbaImage> image = platform.app_icon_rgba32(exe_path, window);
        if (!image) return;
        // Written beside its final name and renamed into place, so the view
        // never reads half a file.
        std::string temporary = *path + ".tmp" + std::to_string(os::process_id());
        try {
            write_png(temporary, *image);
        } catch (...) {
            std::filesystem::remove(fs_path(temporary), ec);
            throw;
        }
        std::filesystem::rename(fs_path(temporary), fs_path(*path));
    } catch (const std::exception& e) {
        diag("Icon für " + app_name + " konnte nicht extrahiert werden: " + e.what());
    }
}

}  // namespace dayweave
