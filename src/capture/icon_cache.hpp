#pragma once
// Application icons: one 32 x 32 RGBA PNG per application in the icons
// folder, written once by the sampler, read and shrunk to 16 x 16 for the view.
#include <string>

#include "platform/platform.hpp"

namespace dayweave {

// The sampler's icon step: makes sure the application's file exists, as far
// as its executable (or, where icons live there, its window) allows.
// Reports its own failures; never throws.
void ensure_icon(Platform& platform, const std::string& folder, const std::string& app_name,
                 const std::string& exe_path, WindowHandle window);

}  // namespace dayweave
