#include "platform/win32/wide.hpp"

#include "platform/win32/windows_api.hpp"

#include <climits>
#include <system_error>

#include "platform/win32/win32_pure.hpp"

namespace dayweave::win32 {

std::wstring to_wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    if (utf8.size() > INT_MAX) throw std::length_error("Text zu lang");
    const int length = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (units <= 0) throw_last_error();
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    return wide;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    if (wide.size() > INT_MAX / 3) throw std::length_error("Text zu lang");
    const int length = static_cast<int>(wide.size());
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) throw_last_error();
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::wstring wide_path(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                std::string(utf8.substr(0, utf8.find('\0'))));
    return to_wide(utf8);
}

void throw_win32(unsigned long code, const std::string& context) {
    const std::error_code error(errno_of_win32_error(code), std::generic_category());
    if (context.empty()) throw std::system_error(error);
    throw std::system_error(error, context);
}

void throw_last_error(const std::string& context) { throw_win32(::GetLastError(), context); }

}  // namespace dayweave::win32
