#pragma once
// What the Win32 tests share: a private temporary folder and an environment
// variable set for one test. Kept here, beside them: they reach the backend
// and the OS layer's Win32 half directly, without the rest of the program.
//
// Built as dayweave_win32_tests by the Windows build and run by
// `make test-win` inside the wine session (tools/with-wine-session.sh): the
// calls that make windows need a display.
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
