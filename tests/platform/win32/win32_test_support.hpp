#pragma once
// What the Win32 tests share: a private temporary folder and an environment
// variable set for one test. Kept here, beside them: tests/support speaks
// xcb and GDBus and does not build for Windows.
//
// Until the Windows build has a test target, they build by hand with
// x86_64-w64-mingw32-g++-posix -std=c++20 from src/platform/win32/*.cpp,
// tests/platform/win32/*.cpp, src/common/{diag,local_time}.cpp and
// googletest's gtest-all.cc and gtest_main.cc (-I src -I tests), linked
// -static with shell32 ole32 uuid dwmapi gdi32 user32 advapi32, and run as
// `WINEPREFIX=<own folder> tools/with-test-session.sh wine <exe>`: the calls
// that make windows need a display.
#include <string>

namespace dayweave::win32::testing {

// A new empty folder under the user's temporary folder; removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

// Sets (or, with nullptr, removes) an environment variable until the object goes.
class ScopedVariable {
public:
    ScopedVariable(const std::string& name, const char* value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::wstring old_;
};

}  // namespace dayweave::win32::testing
