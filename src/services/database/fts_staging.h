#pragma once

#include "services/database/sql_session.h"

#include <QString>
#include <functional>
#include <memory>

struct sqlite3;

namespace kivo {

// A full-text table built on a private temporary database of its own, so a
// worker thread can fill it while the database thread writes other tables,
// and then copied into the same table of the database in one pass over its
// stored pages instead of tokenising every row again there.
class StagedFtsIndex {
public:
    // Creates `createSql` (the CREATE VIRTUAL TABLE of `table`) and runs
    // `fill` inside one transaction. Throws DatabaseError.
    StagedFtsIndex(QString table, QString createSql, const std::function<void(SqlSession &)> &fill);
    ~StagedFtsIndex();
    StagedFtsIndex(const StagedFtsIndex &) = delete;
    StagedFtsIndex &operator=(const StagedFtsIndex &) = delete;

    const QString &createSql() const { return m_createSql; }
    // The rows staged.
    qint64 rows() const { return m_rows; }

    // Whether the table in `s` is defined by the same text as this one.
    bool matchesTableIn(SqlSession &s) const;

    // Replaces the index of the same table in `s` (inside the caller's
    // transaction) with this one. The caller has checked that the table's
    // content rows are the staged ones, rowid for rowid, and that the table
    // is defined by the same text.
    void copyInto(SqlSession &s) const;

private:
    QString m_table;
    QString m_createSql;
    qint64 m_rows = 0;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<SqlSession> m_session;
};

} // namespace kivo
