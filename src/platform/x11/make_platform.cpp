#include "platform/platform.hpp"
#include "platform/x11/x11_platform.hpp"

namespace dayweave {

std::unique_ptr<Platform> make_native_platform() { return std::make_unique<X11Platform>(); }

}  // namespace dayweave
