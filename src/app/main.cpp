// Dayweave: records where working time goes and books it on a task service.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "app/dayweave_app.hpp"
#include "common/diag.hpp"
#include "common/fs_path.hpp"
#include "platform/os.hpp"
#include "store/app_config.hpp"
#include "tk/tk.hpp"

namespace {

// The Tcl/Tk script library shipped in lib/ beside the program (the Windows
// build), else nothing: the system's.
std::string script_library_beside_program() {
    std::error_code ec;
    const std::filesystem::path lib = dayweave::fs_path(dayweave::os::executable_path()).parent_path() / "lib";
    if (!std::filesystem::is_regular_file(lib / "tcl8.6" / "init.tcl", ec)) return {};
    return dayweave::utf8_path(lib);
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    // The session's request to end becomes "Beenden" of the first instance,
    // an orderly end with status 0; held before the first thread starts
    // (Tcl's notifier included), so only the thread that watches takes it.
    dayweave::os::hold_session_end();
    dayweave::tk::initialize_tcl(argv[0], script_library_beside_program());
    int status = 0;
    try {
        // The data folder exists before anything else, in every instance.
        dayweave::app_config::load();
        dayweave::DayweaveApp app;
        status = app.start();
    } catch (const std::exception& e) {
        dayweave::diag(std::string("Start fehlgeschlagen: ") + e.what());
        status = 1;
    }
    // Daemon threads (sampler, listener, tray) may still run: end the process
    // here, without static destructors pulling data out from under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
