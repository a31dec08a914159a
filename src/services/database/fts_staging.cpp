/*
 * Builds a full-text index in a temporary SQLite database, then moves it into the same table of
 * another database by copying the module's shadow tables row by row. The constructor does all the
 * building, so a finished object is only compared through matchesTableIn and written out through
 * copyInto. Failures on the raw handles become DatabaseError in failOn, and the remaining
 * statements go through SqlSession.
 */
#include "services/database/fts_staging.h"

#include "services/database/fts_setup.h"

#include <sqlite3.h>

namespace kivo {

namespace {

[[noreturn]] void failOn(sqlite3 *db, const char *what, int code) {
    throw DatabaseError(
        QStringLiteral("%1: %2").arg(QLatin1StringView(what), QString::fromUtf8(sqlite3_errmsg(db))), code);
}

struct Prepared {
    sqlite3_stmt *stmt = nullptr;
    Prepared(sqlite3 *db, const QString &sql) {
        const int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            failOn(db, "prepare", rc);
    }
    ~Prepared() { sqlite3_finalize(stmt); }
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;
};

// Every row of `name` in `from` appended to `name` in `to`, values as stored.
void copyRows(sqlite3 *from, sqlite3 *to, const QString &name) {
    Prepared read(from, QStringLiteral("SELECT * FROM \"%1\"").arg(name));
    const int columns = sqlite3_column_count(read.stmt);
    QString values = QStringLiteral("?");
    for (int c = 1; c < columns; ++c)
        values += QStringLiteral(",?");
    // The placeholders follow the source's column count, two columns giving "?,?". No column is
    // named, so both tables need the same columns in the same order.
    Prepared write(to, QStringLiteral("INSERT INTO main.\"%1\" VALUES (%2)").arg(name, values));
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(read.stmt)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            sqlite3_bind_value(write.stmt, c + 1, sqlite3_column_value(read.stmt, c));
        const int wrote = sqlite3_step(write.stmt);
        // Resetting before the check readies the statement for the next binds, and the failed
        // step's message stays readable for failOn.
        sqlite3_reset(write.stmt);
        if (wrote != SQLITE_DONE)
            failOn(to, "staged index copy", wrote);
    }
    if (rc != SQLITE_DONE)
        failOn(from, "staged index read", rc);
}

} // namespace

StagedFtsIndex::StagedFtsIndex(QString table, QString createSql,
                               const std::function<void(SqlSession &)> &fill)
    : m_table(std::move(table)), m_createSql(std::move(createSql)) {
    // An empty name is a private temporary file: its pages spill to disk
    // rather than staying in memory.
    const int rc = sqlite3_open_v2("", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand out a handle, so its message is read before the close.
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(QStringLiteral("staged index open: %1").arg(why), rc);
    }
    m_session = std::make_unique<SqlSession>(m_db);
    m_session->exec(QStringLiteral("PRAGMA journal_mode = OFF"));
    m_session->exec(QStringLiteral("PRAGMA synchronous = OFF"));
    m_session->exec(m_createSql);
    m_session->transaction([&](SqlSession &t) {
        const fts_setup::BulkWrites bulk(t, m_table);
        fill(t);
    });
    // The docsize table holds one row per indexed row, so this counts the index without reading
    // the table's content.
    m_rows = m_session->queryValue(QStringLiteral("SELECT COUNT(*) FROM \"%1_docsize\"").arg(m_table))
                 .toLongLong();
}

StagedFtsIndex::~StagedFtsIndex() {
    // The session works on m_db, so it has to go before the handle is closed.
    m_session.reset();
    sqlite3_close(m_db);
}

bool StagedFtsIndex::matchesTableIn(SqlSession &s) const {
    return s.queryValue(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {m_table})
               .toString() == m_createSql;
}

void StagedFtsIndex::copyInto(SqlSession &s) const {
    // 'delete-all' empties the index and drops what the table's module
    // holds of it in memory, so its next read loads the copied structure.
    s.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('delete-all')").arg(m_table));
    for (const char *suffix : {"_data", "_idx", "_docsize"}) {
        const QString name = m_table + QLatin1StringView(suffix);
        // 'delete-all' leaves fresh bookkeeping rows in _data, whose ids would collide with the
        // copied ones.
        s.exec(QStringLiteral("DELETE FROM main.\"%1\"").arg(name));
        copyRows(m_db, s.handle(), name);
    }
}

} // namespace kivo
