#pragma once

#include "models/packed_row.h"
#include "services/database/sql_session.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo::vod_sql {

// Rows into `table` (vod_items or the staging table) with REPLACE on
// conflict, each limited to the vod_items columns and, when `generation` is
// given, tagged with it; inside the caller's transaction. Gives the rows written.
qint64 insertRows(SqlSession &s, const QString &table, PackedRows::const_iterator begin,
                  PackedRows::const_iterator end, std::optional<qint64> generation);
// In one transaction: deletes the source's rows of other generations, moves
// the generation's staged rows into vod_items and stores the fingerprint
// under the source's "sfp:" key (and the body fingerprint, when given, under "sbfp:").
// Its commit leaves the log to a checkpoint after (DbConnection::checkpointLater).
void commitStaged(SqlSession &s, const QString &sourceId, qint64 generation, const QString &fingerprint,
                  const std::optional<QString> &bodyFingerprint = std::nullopt);
// The replace of a source that owns the whole table, written straight into
// vod_items inside one transaction that stays open from the first row to
// the swap: readers keep the previous rows until commit, and a failure or a
// kill leaves them as they were. Rows go in with insertRows; the secondary
// indexes and the full-text index are built once by commit.
class WholeTableReplace {
public:
    // Opens the transaction, empties the table and drops its secondary
    // indexes and full-text triggers; none (and no transaction) when another
    // source has rows, whose indexes would be rebuilt too.
    static std::optional<WholeTableReplace> begin(SqlSession &s, const QString &sourceId);
    // Builds what begin dropped, rebuilds the full-text index, stores the
    // fingerprints as commitStaged does and commits. The log is left to a
    // checkpoint after.
    void commit(SqlSession &s, const QString &fingerprint, const std::optional<QString> &bodyFingerprint);
    // Drops the rows written and restores the table; failures are ignored.
    void rollback(SqlSession &s) noexcept;

private:
    WholeTableReplace() = default;
    QString m_sourceId;
    QStringList m_indexes;
    QStringList m_triggers;
    bool m_rebuildFts = false;
};
// Forgets the staged rows of a generation.
void discardStaged(SqlSession &s, qint64 generation);
// In one transaction: deletes every row of the source and its staged rows
// and sets both of its fingerprints to "0".
void emptySource(SqlSession &s, const QString &sourceId);

} // namespace kivo::vod_sql
