#pragma once
// Where the program keeps its files, and the first-run configuration file.
#include <string>

namespace dayweave::app_config {

inline constexpr const char* APP_NAME = "Dayweave";

// All locations follow the user's home folder at the moment of the call.
std::string home_folder();
std::string APP_DIR();
std::string DB_PATH();
std::string CONFIG_PATH();
std::string ICON_CACHE_DIR();

// Creates the data folder (mode 0700: it will hold credentials) with any
// missing parents. Run before anything else, also by a second instance.
void load();

// Creates the configuration file when nothing exists at CONFIG_PATH: a copy of
// the template beside the executable (or, for an installed program, in its
// data folder), else the two bytes "{}".
void initialize_config();
void initialize_config(const std::string& template_folder);

}  // namespace dayweave::app_config
