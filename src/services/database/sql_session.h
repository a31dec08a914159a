#pragma once

#include "models/packed_row.h"
#include "services/database/database_error.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kivo {

enum class OnConflict { abort, replace, ignore };

// The synchronous face of one SQLite connection, used only on the thread that
// owns the connection (inside DbConnection::run). Statements are prepared once
// per text and cached; every value is a bound parameter. Failures throw
// DatabaseError.
class SqlSession {
public:
    explicit SqlSession(sqlite3 *db);
    ~SqlSession();
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;

    sqlite3 *handle() const { return m_db; }

    // Runs fixed SQL text without parameters (may hold several statements).
    void exec(const QString &sql);
    // Rows of a query; column names come from the statement.
    std::vector<PackedRow> query(const QString &sql, const QVariantList &params = {});
    std::optional<PackedRow> queryOne(const QString &sql, const QVariantList &params = {});
    // The first column of the first row; null when there is no row.
    QVariant queryValue(const QString &sql, const QVariantList &params = {});
    // Runs a statement; gives the number of rows it changed.
    int execute(const QString &sql, const QVariantList &params = {});
    // Runs one prepared statement once per parameter list.
    void executeEach(const QString &sql, const std::vector<QVariantList> &paramLists);

    // One cached statement run many times with values bound by position
    // (from 1): bind the values, then run(). Lives within the session.
    class Statement {
    public:
        Statement(SqlSession &session, const QString &sql);
        int parameterCount() const;
        Statement &bind(int index, const QVariant &value);
        Statement &bindText(int index, QStringView text);
        // UTF-8 text the caller keeps unchanged until run().
        Statement &bindUtf8(int index, QByteArrayView text);
        Statement &bindInteger(int index, qint64 value);
        Statement &bindNull(int index);
        // Steps to the end; gives the number of rows changed. The statement
        // is reset and its values cleared, also when it fails.
        int run();

    private:
        SqlSession &m_s;
        sqlite3_stmt *m_stmt;
    };

    // Inserts each row into `table`: its columns are the row's keys, which the
    // caller guarantees are column names of its own fixed row format.
    void insertRows(const QString &table, const std::vector<PackedRow> &rows, OnConflict conflict);

    // Runs `fn` inside BEGIN IMMEDIATE ... COMMIT (a savepoint when a
    // transaction is already open); rolls back and rethrows when it throws.
    template <typename F> auto transaction(F &&fn) -> std::invoke_result_t<F &, SqlSession &> {
        const QString token = begin();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F &, SqlSession &>>) {
                fn(*this);
                commit(token);
            } else {
                auto result = fn(*this);
                commit(token);
                return result;
            }
        } catch (...) {
            rollback(token);
            throw;
        }
    }

    int userVersion();
    void setUserVersion(int version);
    bool tableExists(const QString &name);
    bool inTransaction() const;

    // "?,?,?" with n placeholders.
    static QString placeholders(qsizetype n);

private:
    struct Cached {
        sqlite3_stmt *stmt = nullptr;
        QStringList columns;
    };
    Cached &prepare(const QString &sql);
    void bind(Cached &c, const QVariantList &params, const QString &sql);
    void bindValue(sqlite3_stmt *stmt, int index, const QVariant &value);
    void bindText(sqlite3_stmt *stmt, int index, QStringView text);
    [[noreturn]] void fail(const QString &what, int code) const;
    QString begin();
    void commit(const QString &token);
    void rollback(const QString &token) noexcept;

    sqlite3 *m_db;
    QHash<QString, Cached> m_cache;
    int m_savepoints = 0;
    std::string m_textBuffer;
};

} // namespace kivo
