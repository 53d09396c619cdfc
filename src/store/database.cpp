#include "store/database.hpp"

#include <cctype>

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

}  // namespace

Database::Database(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw database_error("Datenbank kann nicht geöffnet werden: " + path + ": " + message, rc);
    }
    sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() {
    // Uncommitted work is rolled back, as closing a connection does.
    sqlite3_close_v2(db_);
}

void Database::fail(const std::string& context) {
    throw database_error(context.empty() ? sqlite3_errmsg(db_) : context + ": " + sqlite3_errmsg(db_),
                         sqlite3_extended_errcode(db_));
}

std::vector<SqlRow> Database::query(const std::string& sql, const std::vector<SqlValue>& params) {
    if (is_data_change(sql) && !in_transaction()) {
        if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
    }
    StatementGuard g;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &g.stmt, nullptr) != SQLITE_OK)
        fail("");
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
        if (rc != SQLITE_OK) fail("");
    }
    std::vector<SqlRow> rows;
    for (;;) {
        int rc = sqlite3_step(g.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail("");
        SqlRow row;
        int n = sqlite3_column_count(g.stmt);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(g.stmt, c)) {
                case SQLITE_NULL: row.emplace_back(nullptr); break;
                case SQLITE_INTEGER: row.emplace_back(std::int64_t{sqlite3_column_int64(g.stmt, c)}); break;
                case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(g.stmt, c)); break;
                default: {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(g.stmt, c));
                    row.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(g.stmt, c))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void Database::execute(const std::string& sql, const std::vector<SqlValue>& params) { query(sql, params); }

void Database::commit() {
    if (in_transaction() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string as_text(const SqlValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return {};
}

std::string take_text(SqlValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return as_text(v);
}

LocalTime as_timestamp(const SqlValue& v) {
    std::optional<LocalTime> t = parse_timestamp(as_text(v));
    if (!t) throw std::runtime_error("Ungültiger Zeitstempel in der Datenbank: '" + as_text(v) + "'");
    return *t;
}

}  // namespace dayweave
