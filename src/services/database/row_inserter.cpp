/*
 * Builds INSERT text from a row's keys and hands it with the row's values to SqlSession::execute.
 * The text, the key list and the parameter list are kept between calls, so a run of rows with the
 * same keys costs only the binding.
 */
#include "services/database/row_inserter.h"

namespace kivo {

RowInserter::RowInserter(SqlSession &s, QString table, OnConflict conflict, QStringList tailColumns,
                         QStringList tailValues)
    : m_s(s), m_tailColumns(std::move(tailColumns)), m_tailValues(std::move(tailValues)) {
    switch (conflict) {
    case OnConflict::replace:
        m_head = QStringLiteral("INSERT OR REPLACE INTO ");
        break;
    case OnConflict::ignore:
        m_head = QStringLiteral("INSERT OR IGNORE INTO ");
        break;
    case OnConflict::abort:
        m_head = QStringLiteral("INSERT INTO ");
        break;
    }
    m_head += table;
}

bool RowInserter::sameKeys(const PackedRow &row) const {
    if (m_sql.isEmpty() || m_keys.size() != row.size())
        return false;
    qsizetype i = 0;
    // Order counts too: values are bound by position, so the same keys in another order need a new
    // text.
    for (const auto &entry : row.entries()) {
        if (entry.first != m_keys[i++])
            return false;
    }
    return true;
}

bool RowInserter::insert(const PackedRow &row, const QVariantList &tailParams) {
    if (row.isEmpty())
        return false;
    if (!sameKeys(row)) {
        m_keys.clear();
        for (const auto &entry : row.entries())
            m_keys.append(entry.first);
        // Tail columns follow the row's own, as their parameters do below: keys a, b with tail
        // column c valued ? give (a,b,c) VALUES (?,?,?).
        QStringList columns = m_keys;
        columns.append(m_tailColumns);
        QString values = SqlSession::placeholders(m_keys.size());
        for (const QString &v : m_tailValues)
            values += QLatin1Char(',') + v;
        m_sql = m_head + QStringLiteral(" (") + columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                values + QLatin1Char(')');
    }
    m_params.clear();
    m_params.reserve(row.size() + tailParams.size());
    for (const auto &entry : row.entries())
        m_params.append(entry.second);
    m_params.append(tailParams);
    m_s.execute(m_sql, m_params);
    return true;
}

} // namespace kivo
