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

// Creates the data folder (mode 0700: it will hold credentials and every
// window title) with any missing parents. Run before anything else, also by a
// second instance. A data folder of the user's own that others may enter is
// closed to them (0700), with one diagnostic line.
void load();

// The icon folder, made and kept private like the data folder: start-up's
// step before the sampler writes there.
void create_icon_folder();

// Creates the configuration file when nothing exists at CONFIG_PATH: a copy of
// the template beside the executable (or, for an installed program, in its
// data folder), else the two bytes "{}".
void initialize_config();
void initialize_config(const std::string& template_folder);

}  // namespace dayweave::app_config
