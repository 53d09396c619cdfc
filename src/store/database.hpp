#pragma once
// A thin RAII layer over SQLite: one connection per operation, parameters
// always bound, never spliced into the SQL text.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/local_time.hpp"

namespace dayweave {

// Any failure reported by SQLite, with its result code.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    int primary_code() const { return code_ & 0xff; }  // without the extended part: SQLITE_BUSY, ...

private:
    int code_;
};

// Opening, without creating, a database file that isn't there.
class DatabaseMissingError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using SqlRow = std::vector<SqlValue>;

// The row a statement stands on. Texts are views into SQLite's own buffer and
// last until the next row, so readers that build their own records copy only
// what they keep.
class SqlRowView {
public:
    explicit SqlRowView(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int size() const { return sqlite3_column_count(stmt_); }
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    // SQLite's text form of the value; empty for NULL.
    std::string_view text(int column) const;
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    SqlValue value(int column) const;

private:
    sqlite3_stmt* stmt_;
};

class Database {
public:
    // `create` makes a missing file (empty, without tables: only who sets up
    // the schema at once may ask for it); `existing` refuses a missing one
    // with DatabaseMissingError, so a reader never leaves an empty file
    // behind where the database was; `read_only` refuses it as well and
    // writes nothing.
    enum class Open { create, existing, read_only };

    // Opens the file with the five-second busy time-out every connection of
    // the program uses.
    explicit Database(const std::string& path, Open mode = Open::create);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one statement with bound parameters; gives all result rows.
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params = {});
    // The same, handing each row to `on_row` as it is read.
    void for_each_row(const std::string& sql, const std::vector<SqlValue>& params,
                      const std::function<void(const SqlRowView&)>& on_row);
    void execute(const std::string& sql, const std::vector<SqlValue>& params = {});

    // Python-style implicit transactions: the first write opens one,
    // commit() ends it. Reads never leave a transaction open.
    void commit();
    bool in_transaction() const;
    // Drops the open transaction, if any; never throws, so a failure that led
    // here is the one that is reported.
    void rollback() noexcept;
    // The rowid of this connection's last successful INSERT.
    std::int64_t last_insert_id() const;
    // The rows the last INSERT, UPDATE or DELETE on this connection changed.
    std::int64_t changes() const;

    // Reads that follow see one state of the file and take its shared lock
    // once, until end_read(). Nothing may be written meanwhile.
    void begin_read();
    void end_read();

private:
    // Throws DatabaseError with SQLite's own message: it is the failure's text
    // the booking's error box shows.
    [[noreturn]] void fail();
    sqlite3* db_ = nullptr;
};

// A reader's connection: to the file at `path`, or nothing when no file is
// there (a reader then sees no rows and leaves no file behind). Other
// failures to open throw DatabaseError.
std::unique_ptr<Database> open_if_present(const std::string& path);

// Text of a column that SQLite gave back; empty for NULL.
std::string as_text(const SqlValue& v);

// Keeps the reads of its scope in one read transaction of `db`.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Database& db) : db_(db) { db_.begin_read(); }
    ~ReadSnapshot() { db_.end_read(); }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Database& db_;
};

}  // namespace dayweave
