#pragma once
// The database schema and the key/value settings.
#include <string>

namespace dayweave::settings_manager {

// Creates the tables and the index; adds `exe_path` to databases that
// predate it.
void setup_database();
void setup_database(const std::string& db_path);

void save_setting(const std::string& key, const std::string& value);
// Empty text when the key was never saved.
std::string load_setting(const std::string& key);

}  // namespace dayweave::settings_manager
