#pragma once

#include "services/database/fts_staging.h"
#include "services/database/sql_session.h"
#include "services/iptv/live_channel_rows.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// With `rebuildAll` and `indexLater`, the index is left for
// finishFtsIndex, which the caller runs before its transaction ends and
// after its last change to live_channels.
void bulkReplaceWithFts(SqlSession &s, const QString &sourceId, bool rebuildAll,
                        const std::function<void()> &deleteOld, const std::function<void()> &insert,
                        bool indexLater = false);
// The whole full-text index of live_channels: `staged` (from stageFts) copied
// in when the table holds exactly its rows under the rowids it gave them,
// else rebuilt from the table.
void finishFtsIndex(SqlSession &s, const StagedFtsIndex *staged);
// The full-text index of the rows at `kept`, in that order, as an empty
// live_channels would number them after an insert of those rows (from 1).
// Runs on any thread; throws DatabaseError.
std::unique_ptr<StagedFtsIndex> stageFts(const LiveChannelRows &rows, const std::vector<size_t> &kept);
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
