#pragma once
// The main window's contents: theme and styles, the navigation bar, the two
// timelines with their headings, the shared scrollbar and the bindings.
namespace dayweave {

class DayweaveApp;

void build_main_window(DayweaveApp& app);

}  // namespace dayweave
