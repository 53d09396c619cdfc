#include "win32_test_support.hpp"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace dayweave::win32::testing {

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    if (n == 0 || n > MAX_PATH) throw std::runtime_error("no temporary folder");
    // Not ASCII on purpose: every call must pass names on as UTF-16.
    path_ = to_utf8(std::wstring(temp, n)) + "dayweave-test-\xC3\xA4-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    if (!::CreateDirectoryW(to_wide(path_).c_str(), nullptr)) throw_last_error(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    const std::u8string utf8(path_.begin(), path_.end());
    std::filesystem::remove_all(std::filesystem::path(utf8), ec);
}

ScopedVariable::ScopedVariable(const std::string& name, const char* value) : name_(name) {
    const std::wstring wide = to_wide(name);
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), buffer, 32768);
    had_ = n > 0 && n < 32768;
    if (had_) old_.assign(buffer, n);
    ::SetEnvironmentVariableW(wide.c_str(), value ? to_wide(value).c_str() : nullptr);
}

ScopedVariable::~ScopedVariable() {
    ::SetEnvironmentVariableW(to_wide(name_).c_str(), had_ ? old_.c_str() : nullptr);
}

}  // namespace dayweave::win32::testing
