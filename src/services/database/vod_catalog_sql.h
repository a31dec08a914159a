#pragma once

#include "models/packed_row.h"
#include "services/database/sql_session.h"

#include <QString>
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
// Forgets the staged rows of a generation.
void discardStaged(SqlSession &s, qint64 generation);
// In one transaction: deletes every row of the source and its staged rows
// and sets both of its fingerprints to "0".
void emptySource(SqlSession &s, const QString &sourceId);

} // namespace kivo::vod_sql
