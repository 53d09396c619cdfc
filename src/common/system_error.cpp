#include "common/system_error.hpp"

#include <cerrno>
#include <system_error>

namespace dayweave {

void throw_errno(const std::string& context) { throw_errno(errno, context); }

void throw_errno(int error, const std::string& context) {
    if (context.empty()) throw std::system_error(error, std::generic_category());
    throw std::system_error(error, std::generic_category(), context);
}

}  // namespace dayweave
