#include "platform/platform.hpp"
#include "platform/win32/win32_platform.hpp"

namespace dayweave {

std::unique_ptr<Platform> make_native_platform() { return std::make_unique<Win32Platform>(); }

}  // namespace dayweave
