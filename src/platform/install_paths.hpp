#pragma once
// Where the program's own files are: beside the executable in a build tree,
// or in the data folder `cmake --install` fills (<prefix>/share/dayweave).
#include <string>
#include <vector>

namespace dayweave::install_paths {

// Folder of the running executable; the working directory when the system
// does not say.
std::string executable_folder();

// The installed data folder, found from the executable's folder by the same
// relative path the install uses (bin/ → share/dayweave/).
std::string data_folder();

// Where the program's own files ("icon.ico", "icon.png") are looked for, best
// first: beside the executable (a build tree), the installed data folder,
// the working directory. A file of that name in whatever folder the program
// was started from is someone else's, so it comes last.
std::vector<std::string> asset_folders();

// Path of one of the program's own files: the first regular file of that
// name in asset_folders(), else the name itself, so that the caller's load
// fails and reports as usual.
std::string asset_path(const std::string& name);

// Takes `folder` in place of the executable's folder for asset_folders();
// empty gives the executable's back. The build puts the icons beside every
// program it makes, test programs included: a test of a missing or another
// icon points this at a folder of its own. Call it on the GUI thread, before
// the windows that load icons are built.
void set_program_folder_for_assets(const std::string& folder);

}  // namespace dayweave::install_paths
