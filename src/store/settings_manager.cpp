#include "store/settings_manager.hpp"

#include "common/diag.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"

namespace dayweave::settings_manager {

namespace {

bool is_lock(const database_error& e) {
    int primary = e.code() & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool has_column(Database& db, const std::string& table, const std::string& column) {
    return !db.query("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {table, column}).empty();
}

// Adds `exe_path` to a table from before it. Only a refusal because the
// column is there already means "migrated"; anything else (a lock above all)
// goes to the caller, or every later insert would miss the column.
void add_exe_path(Database& db) {
    try {
        db.execute("ALTER TABLE activity_events ADD COLUMN exe_path TEXT");
        diag("Datenbank-Schema für 'activity_events' erfolgreich erweitert.");
    } catch (const database_error& e) {
        if ((e.code() & 0xff) != SQLITE_ERROR || !has_column(db, "activity_events", "exe_path")) throw;
    }
}

// One attempt at the whole schema; each step may run again after a lock.
void create_schema(const std::string& db_path) {
    Database db(db_path);
    db.execute(
        "CREATE TABLE IF NOT EXISTS activity_events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "app_name TEXT, "
        "window_title TEXT, "
        "start_time DATETIME UNIQUE, "
        "end_time DATETIME, "
        "exe_path TEXT)");
    add_exe_path(db);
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

}  // namespace

void setup_database() { setup_database(app_config::DB_PATH()); }

void setup_database(const std::string& db_path, const LockRetry& retry) {
    for (int attempt = 1;; ++attempt) {
        try {
            create_schema(db_path);
            return;
        } catch (const database_error& e) {
            if (!is_lock(e)) throw;
            if (attempt >= retry.attempts)
                throw database_error("Die Datenbank '" + db_path + "' ist gesperrt und wurde in " +
                                         std::to_string(attempt) + " Versuchen nicht frei: " + e.what(),
                                     e.code());
            diag("Die Datenbank ist gesperrt (" + std::string(e.what()) + "), neuer Versuch " +
                 std::to_string(attempt + 1) + " von " + std::to_string(retry.attempts) + ".");
            if (retry.pause) retry.pause();
        }
    }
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
