#include "platform/instance_channel.hpp"

#include <stdexcept>

namespace dayweave {

bool is_channel_name(std::string_view name) {
    // A file name on every system and part of a pipe's name: no separators,
    // nothing a shell or the file system reads in its own way.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

void check_channel_name(const std::string& name) {
    if (!is_channel_name(name)) throw std::invalid_argument("Ungültiger Name eines Einzelinstanz-Kanals: " + name);
}

}  // namespace dayweave
