#include "store/settings_manager.hpp"

#include "common/diag.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"

namespace dayweave::settings_manager {

void setup_database() { setup_database(app_config::DB_PATH()); }

void setup_database(const std::string& db_path) {
    Database db(db_path);
    db.execute(
        "CREATE TABLE IF NOT EXISTS activity_events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "app_name TEXT, "
        "window_title TEXT, "
        "start_time DATETIME UNIQUE, "
        "end_time DATETIME, "
        "exe_path TEXT)");
    try {
        db.execute("ALTER TABLE activity_events ADD COLUMN exe_path TEXT");
        diag("Datenbank-Schema für 'activity_events' erfolgreich erweitert.");
    } catch (const DatabaseError& e) {
        if (!e.operational()) throw;
    }
    db.execute(
        "CREATE TABLE IF NOT EXISTS manual_events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "start_time DATETIME NOT NULL, "
        "end_time DATETIME NOT NULL, "
        "description TEXT NOT NULL, "
        "externalId TEXT NOT NULL, "
        "time_entry_id TEXT NOT NULL, "
        "comment TEXT NOT NULL)");
    db.execute("CREATE INDEX IF NOT EXISTS idx_manual_start_time ON manual_events (start_time)");
    db.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
    db.commit();
}

void save_setting(const std::string& key, const std::string& value) {
    Database db(app_config::DB_PATH());
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
    db.commit();
}

std::string load_setting(const std::string& key) {
    Database db(app_config::DB_PATH());
    auto rows = db.query("SELECT value FROM settings WHERE key = ?", {key});
    if (rows.empty()) return {};
    return as_text(rows.front().front());
}

}  // namespace dayweave::settings_manager
