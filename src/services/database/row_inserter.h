#pragma once

#include "models/packed_row.h"
#include "services/database/sql_session.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kivo {

// Runs one INSERT per row into a fixed table, naming the row's keys as
// columns (the caller has checked them against the table's fixed columns);
// the statement text is rebuilt only when the keys differ from the previous
// row's, and SqlSession prepares each text once. Empty rows are skipped.
// `tail` adds fixed columns with fixed value expressions (their parameters
// come from `tailParams` of insert()).
class RowInserter {
public:
    RowInserter(SqlSession &s, QString table, OnConflict conflict, QStringList tailColumns = {},
                QStringList tailValues = {});
    // Gives whether a row was written.
    bool insert(const PackedRow &row, const QVariantList &tailParams = {});

private:
    bool sameKeys(const PackedRow &row) const;
    SqlSession &m_s;
    QString m_head;
    QStringList m_tailColumns;
    QStringList m_tailValues;
    QStringList m_keys;
    QString m_sql;
    QVariantList m_params;
};

} // namespace kivo
