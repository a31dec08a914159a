#pragma once

#include "models/packed_row.h"
#include "services/database/sql_session.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan_rows.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivo::live_sql {

inline constexpr qsizetype kSlice = 400;

// Channel rows (each through sanitizeLiveChannelRow) with REPLACE on
// conflict, in batches of 400; inside the caller's transaction.
void insertChannelRows(SqlSession &s, const PackedRows &rows);
// The same with only the last row of each id, where REPLACE would leave it:
// no row replaces another row of the same call.
void insertChannelRowsOnce(SqlSession &s, const PackedRows &rows);
// The same two for compact rows, their texts bound as UTF-8 as they are.
void insertChannelRows(SqlSession &s, const LiveChannelRows &rows);
void insertChannelRowsOnce(SqlSession &s, const LiveChannelRows &rows);
// The places of the rows insertChannelRowsOnce writes, in its order: the
// last row of each id.
std::vector<size_t> keptChannelRows(const LiveChannelRows &rows);
// Only the rows at `kept`, in that order.
void insertChannelRowsAt(SqlSession &s, const LiveChannelRows &rows, const std::vector<size_t> &kept);
// Whether live_channels holds no row of another source.
bool holdsOnlySource(SqlSession &s, const QString &sourceId);
// The sort keys of one listing; `order` breaks ties after the position.
struct ListingRankKey {
    QByteArray sortTitle; // UTF-8, compared as SQLite compares text
    std::optional<QByteArray> group;
    qint64 catchupDays = 0;
    qint64 position = 0;
    qint64 order = 0;
};
// The 0-based places of a listing in each list order within its source.
struct ListingRanks {
    qint64 position = 0;
    qint64 name = 0;
    qint64 category = 0;
    qint64 catchup = 0;
};
// The ranks of each key, in the order given.
std::vector<ListingRanks> listingRanks(const std::vector<ListingRankKey> &keys);
// The ranks of listing rows that are written in this order with ascending
// positions (the rows of one source).
std::vector<ListingRanks> listingRanksOfRows(const PackedRows &rows);
// Computes the ranks of the source's listings again and writes those that
// changed; inside the caller's transaction.
void rankSource(SqlSession &s, const QString &sourceId);
void rankAllSources(SqlSession &s);

// Listing rows with their position set from `nextPosition` (which grows),
// an empty group filled with `group` when given; REPLACE on conflict. Keys
// that are no live_listings column are dropped. `ranks`, when given, holds
// the ranks of the rows from `begin` on (else they stay NULL until the
// source is ranked).
void insertListingRows(SqlSession &s, PackedRows::const_iterator begin, PackedRows::const_iterator end,
                       qint64 &nextPosition, const QString *group,
                       const ListingRanks *ranks = nullptr);
// Variant rows with REPLACE on conflict; other keys are dropped.
void insertVariantRows(SqlSession &s, PackedRows::const_iterator begin, PackedRows::const_iterator end);
// The same two for compact rows of the source `sourceId`, which read
// `channels`; `ranks` as above.
std::vector<ListingRanks> listingRanksOfRows(const std::vector<LiveListingRow> &rows, const LiveChannelRows &channels);
void insertListingRows(SqlSession &s, const std::vector<LiveListingRow> &rows, const LiveChannelRows &channels,
                       const QString &sourceId, qint64 &nextPosition, const ListingRanks *ranks);
void insertVariantRows(SqlSession &s, const std::vector<LiveVariantRow> &rows, const LiveChannelRows &channels);

inline constexpr size_t kDeferIndexRows = 10'000;
// Whether a replace of the source with `rows` rows should drop the
// secondary indexes and build them again after: from kDeferIndexRows rows,
// when they are at least as many as the channels of the other sources.
bool worthDeferringIndexes(SqlSession &s, const QString &sourceId, size_t rows);
// The first free position: after every listing, or every listing of other sources.
qint64 nextListingPosition(SqlSession &s, const QString *exceptSource);
// Deletes the variants of the source's families and the source's listings.
void deleteSourceListings(SqlSession &s, const QString &sourceId);
// Deletes every meta value of a source ("sfp:", "sbfp:", "slive_at:",
// "gfp:", "gfilled:"); with `keepFingerprint` the "sfp:" value stays.
void deleteSourceMeta(SqlSession &s, const QString &sourceId, bool keepFingerprint);
// Samples the listing and channel tables for the query planner. Without
// these statistics SQLite takes the source index for every page and sorts
// the whole source instead of walking the position index.
void refreshPlannerStats(SqlSession &s);
// Refreshes them when none were taken yet or the listings have since grown
// or shrunk more than twofold.
void ensurePlannerStats(SqlSession &s);

} // namespace kivo::live_sql
