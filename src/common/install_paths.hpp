#pragma once
// Where the program's own files are: beside the executable in a build tree,
// or in the data folder `cmake --install` fills (<prefix>/share/dayweave).
#include <string>

namespace dayweave::install_paths {

// Folder of the running executable; the working directory when the system
// does not say.
std::string executable_folder();

// The installed data folder, found from the executable's folder by the same
// relative path the install uses (bin/ → share/dayweave/).
std::string data_folder();

// Path of one of the program's own files ("icon.ico", "icon.png"): the name
// itself when it is in the working directory, else the copy in the data
// folder when there is one, else the name again, so that the caller's load
// fails and reports as usual.
std::string asset_path(const std::string& name);

}  // namespace dayweave::install_paths
