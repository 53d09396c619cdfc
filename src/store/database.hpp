#pragma once
// A thin RAII layer over SQLite: one connection per operation, parameters
// always bound, never spliced into the SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "common/local_time.hpp"

namespace dayweave {

// Any failure reported by SQLite. `operational` marks the errors SQLite raises
// for the state of the database rather than a misuse (a duplicate column, a
// locked file, a missing table): the schema migration tolerates those.
class database_error : public std::runtime_error {
public:
    database_error(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    bool operational() const { return (code_ & 0xff) == SQLITE_ERROR || (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED; }

private:
    int code_;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlRow = std::vector<SqlValue>;

class Database {
public:
    // Opens (and creates) the file with the five-second busy time-out every
    // connection of the program uses.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one statement with bound parameters; gives all result rows.
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params = {});
    void execute(const std::string& sql, const std::vector<SqlValue>& params = {});

    // Python-style implicit transactions: the first write opens one,
    // commit() ends it. Reads never leave a transaction open.
    void commit();
    bool in_transaction() const;

    sqlite3* handle() { return db_; }

private:
    void fail(const std::string& context);
    sqlite3* db_ = nullptr;
};

// Text of a column that SQLite gave back; empty for NULL.
std::string as_text(const SqlValue& v);

// The text of a column, moved out of the row.
std::string take_text(SqlValue& v);

// A stored timestamp read back; throws when the text is not of the stored form.
LocalTime as_timestamp(const SqlValue& v);

}  // namespace dayweave
