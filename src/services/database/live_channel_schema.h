#pragma once

#include "services/database/sql_session.h"

#include <QString>
#include <functional>
#include <optional>

namespace kivo::live_schema {

// Creates or upgrades the live channel tables to the current version.
void migrate(SqlSession &s);

// Full-text synchronisation of an open: installs, keeps or drops live_fts and
// its triggers and records "fts5". Gives whether searches may use FTS5.
// `probeFails` makes the FTS5 probe fail (tests).
bool syncFtsSupport(SqlSession &s, bool probeFails);

bool sqliteSupportsFts5(SqlSession &s, bool probeFails);
bool ftsTableExists(SqlSession &s);
// Answers whether full-text search can be used.
bool installFtsIfSupported(SqlSession &s, bool rebuild, bool probeFails);
void dropFtsTriggers(SqlSession &s) noexcept;
// A whole source written at once: its full-text rows are written by one
// statement each way instead of the insert and delete triggers per row.
// Within the caller's transaction: the old rows' index entries go, then the
// rows (deleteOld runs without triggers), the delete trigger comes back for
// REPLACE conflicts with other sources, `insert` writes the new rows (no id
// twice) and every row added indexed at once; both triggers are back after.
// With `rebuildAll` (a source as large as the rest of the file) the rows are
// replaced without triggers and the whole index is rebuilt once from the
// table, which costs less than deleting and adding the source's entries.
void bulkReplaceWithFts(SqlSession &s, const QString &sourceId, bool rebuildAll,
                        const std::function<void()> &deleteOld, const std::function<void()> &insert);
void dropFtsTable(SqlSession &s) noexcept;
// The secondary indexes of the live tables, for bulk loads that build them
// once afterwards (inside the caller's transaction).
void dropSecondaryIndexes(SqlSession &s);
void createSecondaryIndexes(SqlSession &s);
// Only those of live_channels (the others come with createSecondaryIndexes).
void createChannelIndexes(SqlSession &s);

std::optional<QString> getMetaOn(SqlSession &s, const QString &key);
void setMetaOn(SqlSession &s, const QString &key, const QString &value);

} // namespace kivo::live_schema
