#pragma once
// Shared fixtures: a temporary home folder, captured diagnostic lines and a
// clock that tests move by hand.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/diag.hpp"
#include "platform/clock.hpp"

namespace dayweave::testing {

// Sets an environment variable, or removes it when given nothing, for the
// life of the object; then puts back what was there, or nothing.
// The variable naming the user's home folder to the program: the profile's
// on Windows, HOME elsewhere.
#ifdef _WIN32
inline constexpr const char* HOME_VARIABLE = "USERPROFILE";
#else
inline constexpr const char* HOME_VARIABLE = "HOME";
#endif

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Points HOME at a fresh folder for the life of the object.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    ScopedEnv home_;
};

// Makes the icon lookup take `folder` for the program's own folder for the
// life of the object. The build gives every test program the real icons
// beside it; a test of a missing or unreadable icon hands an empty folder.
class ScopedProgramFolder {
public:
    explicit ScopedProgramFolder(const std::string& folder);
    ~ScopedProgramFolder();
    ScopedProgramFolder(const ScopedProgramFolder&) = delete;
    ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;
};

// Collects diagnostic lines instead of printing them.
class DiagCapture {
public:
    DiagCapture();
    ~DiagCapture();
    std::vector<std::string> lines() const;
    size_t count(const std::string& line) const;

private:
    struct State;
    std::shared_ptr<State> state_;
    DiagSink previous_;
};

// Thrown by FakeClock::sleep once its budget of sleeps is used up, to end a
// loop that never returns by itself.
struct ClockStopped {};

class FakeClock : public Clock {
public:
    explicit FakeClock(LocalTime start) : now_(start) {}
    LocalTime now() override;
    void sleep(double seconds) override;

    // Time that passes during each call of now() (work the code under test does).
    std::chrono::microseconds tick{0};
    int sleeps_allowed = 1000000;
    std::vector<double> sleeps;
    void set(LocalTime t) { now_ = t; }
    void advance(double seconds);

private:
    LocalTime now_;
};

// `path` with each "/" as the system writes a folder's separator: what a path
// the program joins ends in ("/Dayweave" is "\\Dayweave" on Windows).
std::string native_path(std::string path);

// Waits (polling) until cond holds or timeout_ms passed.
bool wait_for(const std::function<bool()>& cond, int timeout_ms);

std::string make_temp_dir(const std::string& prefix);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
// Something at `path` that is no regular file and would hold a reader that
// opens it until a writer comes: a FIFO. Windows has no FIFOs in its file
// system; there it is a folder, which is no regular file either.
void make_special_file(const std::string& path);
// Lets a reader blocked in opening the FIFO at `path` go on (opens it for
// writing and closes it again); nothing to do for a folder.
void release_special_file(const std::string& path);
// A link at `path` to a device that never ends (/dev/zero); false where the
// file system names no devices (Windows).
bool link_to_endless_device(const std::string& path);
// Whether a descriptor of this process refers to the file at `path`, also
// after the file has been removed (Linux: /proc/self/fd).
bool held_open(const std::string& path);

}  // namespace dayweave::testing
