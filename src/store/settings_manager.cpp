#include "store/settings_manager.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "common/diag.hpp"
#include "store/app_config.hpp"
#include "store/database.hpp"

namespace dayweave::settings_manager {

namespace {

bool is_lock(const DatabaseError& e) {
    return e.primary_code() == SQLITE_BUSY || e.primary_code() == SQLITE_LOCKED;
}

bool has_column(Database& db, const std::string& table, const std::string& column) {
    return !db.query("SELECT 1 FROM pragma_table_info(?) WHERE name = ?", {table, column}).empty();
}

// Adds a column to a table from before it. Only a refusal because the
// column is there already means "migrated"; anything else (a lock above all)
// goes to the caller, or every later statement would miss the column.
void add_column(Database& db, const std::string& table, const std::string& column, const std::string& declaration) {
    try {
        db.execute("ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration);
        diag("Datenbank-Schema für '" + table + "' erfolgreich erweitert.");
    } catch (const DatabaseError& e) {
        if (e.primary_code() != SQLITE_ERROR || !has_column(db, table, column)) throw;
    }
}

// One attempt at the whole schema; each step may run again after a lock.
void create_schema(const std::string& db_path) {
    Database db(db_path);
    create_tables(db);
}

}  // namespace

void create_tables(Database& db) {
    db.execute(
        "CREATE TABLE IF NOT EXISTS activity_events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "app_name TEXT, "
        "window_title TEXT, "
        "start_time DATETIME UNIQUE, "
        "end_time DATETIME, "
        "exe_path TEXT)");
    add_column(db, "activity_events", "exe_path", "TEXT");
    db.execute(
        "CREATE TABLE IF NOT EXISTS manual_events ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "start_time DATETIME NOT NULL, "
        "end_time DATETIME NOT NULL, "
        "description TEXT NOT NULL, "
        "externalId TEXT NOT NULL, "
        "time_entry_id TEXT NOT NULL, "
        "comment TEXT NOT NULL, "
        "state TEXT, "
        "custom_fields TEXT)");
    // NULL for a booked entry; "pending" or "deleting" while the task service
    // has not answered, so a crash then leaves a row that says so.
    add_column(db, "manual_events", "state", "TEXT");
    // The custom field choices of the booking as a JSON object, so that an
    // edit opens with them; NULL for rows from before.
    add_column(db, "manual_events", "custom_fields", "TEXT");
    db.execute("CREATE INDEX IF NOT EXISTS idx_manual_start_time ON manual_events (start_time)");
    db.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)");
    db.commit();
}

void setup_database() { setup_database(app_config::DB_PATH()); }

void setup_database(const std::string& db_path, const LockRetry& retry) {
    for (int attempt = 1;; ++attempt) {
        try {
            create_schema(db_path);
            return;
        } catch (const DatabaseError& e) {
            if (!is_lock(e)) throw;
            if (attempt >= retry.attempts)
                throw DatabaseError("Die Datenbank '" + db_path + "' ist gesperrt und wurde in " +
                                         std::to_string(attempt) + " Versuchen nicht frei: " + e.what(),
                                     e.code());
            diag("Die Datenbank ist gesperrt (" + std::string(e.what()) + "), neuer Versuch " +
                 std::to_string(attempt + 1) + " von " + std::to_string(retry.attempts) + ".");
            if (retry.pause) retry.pause();
        }
    }
}

void save_setting(const std::string& key, const std::string& value) {
    // What is saved must not be lost to a database deleted meanwhile.
    Database db(app_config::DB_PATH());
    create_tables(db);
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
    db.commit();
}

std::string load_setting(const std::string& key) {
    std::unique_ptr<Database> db = open_if_present(app_config::DB_PATH());
    if (!db) return {};  // no database: nothing was saved
    auto rows = db->query("SELECT value FROM settings WHERE key = ?", {key});
    if (rows.empty()) return {};
    return as_text(rows.front().front());
}

int away_threshold_from_text(std::string_view stored) {
    long long minutes = 0;
    const char* const end = stored.data() + stored.size();
    const auto [stop, error] = std::from_chars(stored.data(), end, minutes);
    if (stop != end || stored.empty()) return DEFAULT_AWAY_THRESHOLD_MINUTES;
    // A whole number too long for its type still says which end it lies beyond.
    if (error == std::errc::result_out_of_range) return stored.front() == '-' ? 0 : MAX_AWAY_THRESHOLD_MINUTES;
    if (error != std::errc()) return DEFAULT_AWAY_THRESHOLD_MINUTES;
    return static_cast<int>(std::clamp<long long>(minutes, 0, MAX_AWAY_THRESHOLD_MINUTES));
}

int load_away_threshold(Database& db) {
    auto rows = db.query("SELECT value FROM settings WHERE key = ?", {AWAY_THRESHOLD_KEY});
    return away_threshold_from_text(rows.empty() ? std::string() : as_text(rows.front().front()));
}

int load_away_threshold() {
    // Read only: looking at the setting never changes the file, not even by
    // rolling back what a writer that crashed left behind.
    std::unique_ptr<Database> db;
    try {
        db = std::make_unique<Database>(app_config::DB_PATH(), Database::Open::read_only);
    } catch (const DatabaseMissingError&) {
        return DEFAULT_AWAY_THRESHOLD_MINUTES;  // no database: nothing was saved
    }
    return load_away_threshold(*db);
}

void save_away_threshold(int minutes) {
    save_setting(AWAY_THRESHOLD_KEY, std::to_string(std::clamp(minutes, 0, MAX_AWAY_THRESHOLD_MINUTES)));
}

}  // namespace dayweave::settings_manager
