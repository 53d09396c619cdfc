#include "store/database.hpp"

#include <cctype>
#include <filesystem>
#include <mutex>

#include "common/fs_path.hpp"

namespace dayweave {
namespace {

struct StatementGuard {
    sqlite3_stmt* stmt = nullptr;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

bool is_data_change(const std::string& sql) {
    size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++]))));
    return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "REPLACE";
}

// Before SQLite's first use: no connection sets aside room for 20 pages at
// its start (about 90 kB, all written to). The program's database is a few
// pages; each gets its memory when it is read.
void configure_sqlite() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); });
}

}  // namespace

Database::Database(const std::string& path, Open mode) {
    configure_sqlite();
    // A connection is only ever used by one thread at a time, so SQLite's own
    // lock around every call of its interface would buy nothing.
    const int access = mode == Open::read_only ? SQLITE_OPEN_READONLY
                       : mode == Open::create  ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                               : SQLITE_OPEN_READWRITE;
    int rc = sqlite3_open_v2(path.c_str(), &db_, access | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        std::string what = "Datenbank kann nicht geöffnet werden: " + path + ": " + message;
        std::error_code ec;
        if (mode != Open::create && (rc & 0xff) == SQLITE_CANTOPEN &&
            std::filesystem::symlink_status(fs_path(path), ec).type() == std::filesystem::file_type::not_found)
            throw DatabaseMissingError(what, rc);
        throw DatabaseError(what, rc);
    }
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
    // Uncommitted work is rolled back, as closing a connection does.
    sqlite3_close_v2(db_);
}

void Database::fail() { throw DatabaseError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_)); }

std::vector<SqlRow> Database::query(const std::string& sql, const std::vector<SqlValue>& params) {
    std::vector<SqlRow> rows;
    for_each_row(sql, params, [&](const SqlRowView& row) {
        SqlRow r;
        int n = row.size();
        r.reserve(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) r.push_back(row.value(c));
        rows.push_back(std::move(r));
    });
    return rows;
}

void Database::for_each_row(const std::string& sql, const std::vector<SqlValue>& params,
                            const std::function<void(const SqlRowView&)>& on_row) {
    if (is_data_change(sql) && !in_transaction()) {
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }
    StatementGuard g;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &g.stmt, nullptr) != SQLITE_OK)
        fail();
    for (size_t i = 0; i < params.size(); ++i) {
        int idx = static_cast<int>(i + 1);
        int rc = std::visit(
            [&](const auto& v) -> int {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(g.stmt, idx);
                else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(g.stmt, idx, v);
                else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(g.stmt, idx, v);
                else return sqlite3_bind_text(g.stmt, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            },
            params[i]);
        if (rc != SQLITE_OK) fail();
    }
    const SqlRowView row(g.stmt);
    for (;;) {
        int rc = sqlite3_step(g.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail();
        on_row(row);
    }
}

void Database::execute(const std::string& sql, const std::vector<SqlValue>& params) { query(sql, params); }

void Database::commit() {
    if (in_transaction() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

void Database::rollback() noexcept {
    if (in_transaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Database::begin_read() {
    // Deferred: the shared lock comes with the first read, no write lock ever.
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail();
}

void Database::end_read() {
    // Nothing was written, so ending it either way only drops the lock; a
    // failed read may already have ended it.
    rollback();
}

std::string_view SqlRowView::text(int column) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!text) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

SqlValue SqlRowView::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_NULL: return nullptr;
        case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(stmt_, column)};
        case SQLITE_FLOAT: return sqlite3_column_double(stmt_, column);
        default: return std::string(text(column));
    }
}

std::unique_ptr<Database> open_if_present(const std::string& path) {
    try {
        return std::make_unique<Database>(path, Database::Open::existing);
    } catch (const DatabaseMissingError&) {
        return nullptr;
    }
}

std::string as_text(const SqlValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

}  // namespace dayweave
