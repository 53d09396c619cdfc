#pragma once
// The end of a Windows session as the OS layer reports it.
#include <functional>

namespace dayweave::win32 {

// Starts the thread of watch_session_end: a hidden top-level window of its
// own (broadcasts such as WM_QUERYENDSESSION never reach a message-only
// window) and the console's close, logoff and shutdown events. `on_end` runs
// on that thread, or on the console's handler thread, once per request.
void start_session_end_watcher(std::function<void()> on_end);

}  // namespace dayweave::win32
