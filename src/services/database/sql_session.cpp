/*
 * Wraps one SQLite connection: text is compiled through prepare(), values are bound, the statement
 * is stepped, and results come back as PackedRow or QVariant. The query methods, execute() and
 * Statement share one statement cache, and a StatementReset guard readies a statement again when
 * its run ends or throws. begin(), commit() and rollback() work on a token: empty for the outer
 * transaction, a savepoint name for a nested one. fail() reads the connection's latest error, so
 * it has to come before another SQLite call.
 */
#include "services/database/sql_session.h"

#include <sqlite3.h>

namespace kivo {

namespace {

QString errorText(sqlite3 *db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

QVariant columnValue(sqlite3_stmt *stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
        // The files are UTF-8: one conversion, by Qt.
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        // The size is asked after the text, because sqlite3_column_text may convert the value and
        // the count must belong to the UTF-8 form.
        const int bytes = sqlite3_column_bytes(stmt, i);
        return QVariant(QString::fromUtf8(text, bytes));
    }
    case SQLITE_BLOB: {
        const void *blob = sqlite3_column_blob(stmt, i);
        const int bytes = sqlite3_column_bytes(stmt, i);
        return QVariant(QByteArray(static_cast<const char *>(blob), bytes));
    }
    default:
        return QVariant();
    }
}

// Leaves a cached statement ready for its next use, also after a failure.
struct StatementReset {
    sqlite3_stmt *stmt;
    ~StatementReset() {
        // A statement left midway would keep its read open. The code that reset returns only
        // repeats an error the step has already given, so it is ignored.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

QString conflictWord(OnConflict conflict) {
    switch (conflict) {
    case OnConflict::replace:
        return QStringLiteral("INSERT OR REPLACE INTO ");
    case OnConflict::ignore:
        return QStringLiteral("INSERT OR IGNORE INTO ");
    case OnConflict::abort:
        break;
    }
    return QStringLiteral("INSERT INTO ");
}

} // namespace

SqlSession::SqlSession(sqlite3 *db) : m_db(db) {}

SqlSession::~SqlSession() {
    // SQLite wants statements finalized before their connection closes, so the session must be
    // destroyed while m_db is still open.
    for (auto &c : m_cache)
        sqlite3_finalize(c.stmt);
}

void SqlSession::fail(const QString &what, int code) const {
    throw DatabaseError(QStringLiteral("%1: %2").arg(what, errorText(m_db)), code);
}

void SqlSession::exec(const QString &sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : errorText(m_db);
        sqlite3_free(error);
        throw DatabaseError(message, rc);
    }
}

// Compiles only the first statement of a text; several at once go through exec(). The reference
// points into the hash and may dangle once another text is inserted, so callers must be done with
// it before they prepare again.
SqlSession::Cached &SqlSession::prepare(const QString &sql) {
    auto it = m_cache.find(sql);
    if (it != m_cache.end())
        return *it;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), static_cast<int>(utf8.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Empty or comment-only text gives SQLITE_OK but no statement, so the pointer is tested too.
    if (rc != SQLITE_OK || !stmt) {
        sqlite3_finalize(stmt);
        fail(QStringLiteral("prepare failed"), rc);
    }
    return *m_cache.insert(sql, Cached{stmt, {}});
}

void SqlSession::bind(Cached &c, const QVariantList &params, const QString &sql) {
    sqlite3_stmt *stmt = c.stmt;
    const int expected = sqlite3_bind_parameter_count(stmt);
    // SQLite would run with the missing values as NULL, so a wrong count is refused before a value
    // is bound.
    if (expected != params.size())
        throw DatabaseError(QStringLiteral("statement takes %1 parameters, %2 given: %3")
                                .arg(expected)
                                .arg(params.size())
                                .arg(sql),
                            SQLITE_RANGE);
    for (int i = 0; i < params.size(); ++i)
        bindValue(stmt, i + 1, params[i]);
}

void SqlSession::bindValue(sqlite3_stmt *stmt, int index, const QVariant &v) {
    int rc = SQLITE_OK;
    // In Qt 6 a variant holding a null QString is not itself null, so it is stored as empty text;
    // a variant without a value becomes NULL.
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(stmt, index, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which go out of scope before the
            // statement is stepped.
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(),
                                     static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QString:
            bindText(stmt, index, *static_cast<const QString *>(v.constData()));
            return;
        default:
            bindText(stmt, index, v.toString());
            return;
        }
    }
    if (rc != SQLITE_OK)
        fail(QStringLiteral("bind failed"), rc);
}

void SqlSession::bindText(sqlite3_stmt *stmt, int index, QStringView text) {
    // Bound as UTF-8, the files' own encoding, so SQLite converts nothing.
    // ASCII text, most of what is stored, goes through one reused buffer.
    const size_t n = static_cast<size_t>(text.size());
    if (m_textBuffer.size() < n)
        m_textBuffer.resize(n);
    char *out = m_textBuffer.data();
    const char16_t *in = text.utf16();
    size_t i = 0;
    // Stops at the first character outside ASCII: "Café" ends with i = 3 of n = 4, and the whole
    // text is then converted to 5 bytes below.
    while (i < n && in[i] < 0x80) {
        out[i] = static_cast<char>(in[i]);
        ++i;
    }
    int rc;
    if (i == n) {
        // SQLite takes its own copy, so the next parameter can overwrite the buffer. The buffer
        // only grows; the length n keeps older characters past the end out of the value.
        rc = sqlite3_bind_text64(stmt, index, out, static_cast<sqlite3_uint64>(n), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    } else {
        const QByteArray utf8 = text.toUtf8();
        rc = sqlite3_bind_text64(stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK)
        fail(QStringLiteral("bind failed"), rc);
}

std::vector<PackedRow> SqlSession::query(const QString &sql, const QVariantList &params) {
    Cached &c = prepare(sql);
    sqlite3_stmt *stmt = c.stmt;
    std::vector<PackedRow> rows;
    // The guard stands before the binding, so a failure partway through bind() also clears the
    // values already set.
    const StatementReset reset{stmt};
    bind(c, params, sql);
    const int columns = sqlite3_column_count(stmt);
    if (c.columns.size() != columns) {
        c.columns.clear();
        for (int i = 0; i < columns; ++i)
            c.columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    } else {
        // Names are compared on each run because a schema change can give a SELECT * other
        // columns; an unchanged name keeps its QString without a new conversion.
        for (int i = 0; i < columns; ++i) {
            const char *name = sqlite3_column_name(stmt, i);
            if (c.columns[i] != QLatin1StringView(name)) {
                c.columns[i] = QString::fromUtf8(name);
            }
        }
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(QStringLiteral("query failed"), rc);
        PackedRow row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.insertNew(c.columns[i], columnValue(stmt, i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<PackedRow> SqlSession::queryOne(const QString &sql, const QVariantList &params) {
    // The whole result is read before the first row is kept, so a query that can match many rows
    // is cheaper with its own LIMIT.
    auto rows = query(sql, params);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

QVariant SqlSession::queryValue(const QString &sql, const QVariantList &params) {
    Cached &c = prepare(sql);
    sqlite3_stmt *stmt = c.stmt;
    const StatementReset reset{stmt};
    bind(c, params, sql);
    const int rc = sqlite3_step(stmt);
    // A missing row and a stored NULL both come out as a null variant, so callers cannot tell them
    // apart.
    if (rc == SQLITE_DONE)
        return QVariant();
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("query failed"), rc);
    return sqlite3_column_count(stmt) > 0 ? columnValue(stmt, 0) : QVariant();
}

int SqlSession::execute(const QString &sql, const QVariantList &params) {
    Cached &c = prepare(sql);
    sqlite3_stmt *stmt = c.stmt;
    const StatementReset reset{stmt};
    bind(c, params, sql);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("statement failed"), rc);
    // SQLite updates this count only for INSERT, UPDATE and DELETE; after a statement such as
    // BEGIN it still tells of an earlier write.
    return sqlite3_changes(m_db);
}

void SqlSession::executeEach(const QString &sql, const std::vector<QVariantList> &paramLists) {
    for (const auto &params : paramLists)
        execute(sql, params);
}

void SqlSession::insertRows(const QString &table, const std::vector<PackedRow> &rows, OnConflict conflict) {
    // The text is built again for each row, but rows with the same keys give the same text and so
    // share one cached statement: keys id, name end in (id,name) VALUES (?,?).
    const QString head = conflictWord(conflict) + table + QStringLiteral(" (");
    QVariantList params;
    for (const PackedRow &row : rows) {
        if (row.isEmpty())
            continue;
        QString sql = head;
        params.clear();
        params.reserve(row.size());
        bool first = true;
        for (const auto &[key, value] : row.entries()) {
            if (!first)
                sql += QLatin1Char(',');
            first = false;
            sql += key;
            params.append(value);
        }
        sql += QStringLiteral(") VALUES (") + placeholders(row.size()) + QLatin1Char(')');
        execute(sql, params);
    }
}

// Holds the cache's own statement, which the session finalizes. Two Statements of the same text,
// or an execute() of it in between, share and clear the same bound values.
SqlSession::Statement::Statement(SqlSession &session, const QString &sql)
    : m_s(session), m_stmt(session.prepare(sql).stmt) {}

int SqlSession::Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(m_stmt);
}

SqlSession::Statement &SqlSession::Statement::bind(int index, const QVariant &value) {
    m_s.bindValue(m_stmt, index, value);
    return *this;
}

SqlSession::Statement &SqlSession::Statement::bindText(int index, QStringView text) {
    m_s.bindText(m_stmt, index, text);
    return *this;
}

SqlSession::Statement &SqlSession::Statement::bindUtf8(int index, QByteArrayView text) {
    // An empty view may have no data: SQLite reads a null pointer as NULL.
    const char *data = text.isEmpty() ? "" : text.data();
    const int rc = sqlite3_bind_text64(m_stmt, index, data, static_cast<sqlite3_uint64>(text.size()), SQLITE_STATIC,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        m_s.fail(QStringLiteral("bind failed"), rc);
    return *this;
}

SqlSession::Statement &SqlSession::Statement::bindInteger(int index, qint64 value) {
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        m_s.fail(QStringLiteral("bind failed"), rc);
    return *this;
}

SqlSession::Statement &SqlSession::Statement::bindNull(int index) {
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        m_s.fail(QStringLiteral("bind failed"), rc);
    return *this;
}

int SqlSession::Statement::run() {
    // The guard clears the values after the run, so each one must be bound again for the next; one
    // left out goes in as NULL.
    const StatementReset reset{m_stmt};
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        m_s.fail(QStringLiteral("statement failed"), rc);
    return sqlite3_changes(m_s.m_db);
}

QString SqlSession::placeholders(qsizetype n) {
    QString out;
    out.reserve(n * 2);
    for (qsizetype i = 0; i < n; ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QLatin1Char('?');
    }
    return out;
}

bool SqlSession::inTransaction() const {
    return sqlite3_get_autocommit(m_db) == 0;
}

QString SqlSession::begin() {
    // IMMEDIATE takes the write lock at once, so a wait for another writer happens here and not
    // after part of the work is done.
    if (!inTransaction()) {
        execute(QStringLiteral("BEGIN IMMEDIATE"));
        return {};
    }
    // The counter keeps nested names distinct: the first level is kivo_sp1, one opened inside it
    // kivo_sp2.
    const QString name = QStringLiteral("kivo_sp%1").arg(++m_savepoints);
    exec(QStringLiteral("SAVEPOINT ") + name);
    return name;
}

// A failed COMMIT throws into transaction(), which then calls rollback() with the same token.
// Releasing a savepoint makes nothing durable yet: the outer COMMIT does that.
void SqlSession::commit(const QString &token) {
    if (token.isEmpty()) {
        execute(QStringLiteral("COMMIT"));
    } else {
        exec(QStringLiteral("RELEASE ") + token);
        --m_savepoints;
    }
}

// Failures here are swallowed so that transaction() can rethrow the error that caused the
// rollback.
void SqlSession::rollback(const QString &token) noexcept {
    try {
        if (token.isEmpty()) {
            // After some errors, such as a full disk, SQLite has already rolled back by itself,
            // and another ROLLBACK would fail.
            if (inTransaction())
                exec(QStringLiteral("ROLLBACK"));
        } else {
            // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then removes
            // it.
            exec(QStringLiteral("ROLLBACK TO ") + token);
            exec(QStringLiteral("RELEASE ") + token);
            --m_savepoints;
        }
    } catch (...) {
    }
}

int SqlSession::userVersion() {
    // A new file reads as 0, which migrateSchema takes as the sign to create the schema.
    return static_cast<int>(queryValue(QStringLiteral("PRAGMA user_version")).toLongLong());
}

void SqlSession::setUserVersion(int version) {
    // PRAGMA takes no parameters; the value is an integer we format.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

bool SqlSession::tableExists(const QString &name) {
    // Selecting the constant 1 makes a found row a valid value, so validity alone answers the
    // question. Views are not counted.
    return queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1"),
                      {name})
        .isValid();
}

} // namespace kivo
