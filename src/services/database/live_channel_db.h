#pragma once

#include "core/clock.h"
#include "core/enum_names.h"
#include "models/live_listing.h"
#include "models/media_item.h"
#include "models/packed_row.h"
#include "services/database/db_connection.h"
#include "services/database/lazy_connection.h"
#include "services/database/live_streaming_merge.h"
#include "services/iptv/live_ingest_plan.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

namespace fts_setup {
class PhraseCounts;
}

// What a group upsert did; the names are journalled.
enum class LiveGroupUpsertResult { written, keptExisting, unchanged };
inline constexpr EnumNames<LiveGroupUpsertResult, 3> kLiveGroupUpsertResultNames{
    "LiveGroupUpsertResult", {"written", "keptExisting", "unchanged"}};

// One entry of a listing page.
struct LivePageEntry {
    MediaItem item;
    qint64 variantCount = 1;
    qint64 familyCatchupDays = 0;
    // The listing's place in source order.
    qint64 position = 0;
};

// A page request. Sources: `sourceId` when set and not empty, else the
// allowed ids (none allowed gives nothing).
struct LivePageQuery {
    QStringList allowedSourceIds;
    bool catchupFirst = false;
    bool catchupOnly = false;
    bool excludeAdult = false;
    QStringList excludedGroups;
    std::optional<QString> group;
    qint64 limit = 100;
    qint64 offset = 0;
    std::optional<QString> query;
    LiveListingSort sort = LiveListingSort::position;
    std::optional<QString> sourceId;
    // Without a search: continue after this page end instead of skipping
    // `offset` rows.
    std::optional<LivePageCursor> after;
};

// A page and, when it was full, where the next one starts.
struct LivePage {
    std::vector<LivePageEntry> entries;
    std::optional<LivePageCursor> next;
};

// One statement of a list read with its parameters.
struct LiveSqlStatement {
    QString sql;
    QVariantList params;
};

// The statements of a search page: the full-text hit count, the hits, the
// listings whose search text starts with the query and, for digits, the
// stream and channel ids equal to or starting with them. Each is bounded;
// the page is ranked from their rows.
struct LiveSearchStatements {
    LiveSqlStatement probe;
    LiveSqlStatement hits;
    LiveSqlStatement titles;
    std::vector<LiveSqlStatement> digits;
};

// One profile's live channel database, "live_channels.db" in the profile
// folder: channels (one row per stream), listings (one per entry of the
// channel list), quality-family variants, meta values and an FTS5 index over
// the channel texts. The connection lives on its own thread and is opened on
// first use; every operation is a task. The app and the sync worker open the
// same file at once: WAL, a 30 s busy timeout and one transaction per batch.
class LiveChannelDb {
public:
    static constexpr int kSchemaVersion = 6;
    // Page cache of the connection, in KiB.
    static constexpr int kBulkCacheKiB = 8192;
    static inline const QString kFileName = QStringLiteral("live_channels.db");
    static inline const QString kFamilyKeyLogic = QStringLiteral("8");

    explicit LiveChannelDb(QString profileId, Clock &clock = Clock::system());
    ~LiveChannelDb();
    LiveChannelDb(const LiveChannelDb &) = delete;
    LiveChannelDb &operator=(const LiveChannelDb &) = delete;

    const QString &profileId() const { return m_profileId; }

    // The open connection (opening the file when needed). A failed open is
    // forgotten: the next call opens again.
    QCoro::Task<std::shared_ptr<DbConnection>> database();
    // Forgets the connection, the pending open and the full-text flag, then
    // closes the connection; the next operation opens the file again.
    void close();
    // DbConnection::checkpointBeforeClose when a connection is open.
    QCoro::Task<> checkpointBeforeClose();
    // True while searches may use the FTS5 table.
    bool ftsEnabled() const { return m_state->fts; }

    QCoro::Task<std::optional<QString>> meta(QString key);
    QCoro::Task<> setMeta(QString key, QString value);

    // Meta keys: "sfp:", "slive_at:", "gfp:" and "gfilled:" with the source id
    // (and group name) percent-encoded as URI components.
    static QString sourceFpMetaKey(const QString &sourceId);
    static QString sourceLiveDumpAtMetaKey(const QString &sourceId);
    static QString groupFpMetaKey(const QString &sourceId, const QString &group);
    static QString groupFilledMetaKey(const QString &sourceId, const QString &group);

    // --- Writes ---

    // Packs the items and replaces the source with them (replaceSourceLiveRows).
    QCoro::Task<bool> replaceSourceLive(std::vector<MediaItem> items, GuideDisplayNames epgNames,
                                        PreferredStreams preferred, QString sourceId);
    // Replaces every channel, listing and variant of the source with the
    // plan's (built from `rows` when none is given; a plan whose listings
    // are not planned gets them planned from its channel rows while they are
    // written). False, writing nothing, when the content fingerprint equals
    // the stored one.
    QCoro::Task<bool> replaceSourceLivePacked(PackedRows rows, GuideDisplayNames epgNames,
                                              PreferredStreams preferred, QString sourceId,
                                              std::optional<LiveIngestPlan> plan = std::nullopt);
    // The same with compact rows.
    QCoro::Task<bool> replaceSourceLiveRows(LiveChannelRows rows, GuideDisplayNames epgNames,
                                            PreferredStreams preferred, QString sourceId,
                                            std::optional<LiveIngestPlan> plan = std::nullopt);
    // Replaces the source with the plan whatever fingerprint is stored, and
    // stores the plan's content and index fingerprints (an empty index
    // fingerprint keeps the stored one).
    QCoro::Task<> writeSourceLivePlan(LiveIngestPlan plan, QString sourceId);
    // Replaces one group of a source (NULL groups belong to the empty name).
    QCoro::Task<LiveGroupUpsertResult> upsertSourceGroupLivePacked(PackedRows rows,
                                                                   GuideDisplayNames epgNames, QString group,
                                                                   PreferredStreams preferred,
                                                                   QString sourceId);
    QCoro::Task<> touchGroupFilled(QString group, QString sourceId);
    QCoro::Task<> touchGroupFilledIfMissing(QString group, QString sourceId);
    // True only for a readable stamp more than 24 hours old.
    QCoro::Task<bool> groupIsStale(QString group, QString sourceId);
    QCoro::Task<> touchSourceLiveDumpAt(QString sourceId);
    // Whether the source's stored dump is at most 24 hours old; a written
    // source without a stamp is stamped now and counts as fresh.
    QCoro::Task<bool> sourceLiveDumpIsFresh(QString sourceId);
    QCoro::Task<bool> needsFamilyKeyReindex();
    // Rebuilds the listings and variants of every source from its stored channels.
    QCoro::Task<> reindexFamilyKeys(GuideDisplayNames epgNames, PreferredStreams preferred);
    // Writes items held before the file existed, source by source.
    QCoro::Task<> migrateFromMediaItems(std::vector<MediaItem> items, GuideDisplayNames epgNames,
                                        PreferredStreams preferred);
    // Deletes the rows and meta values of every source not in `known`; gives
    // the removed source ids.
    QCoro::Task<QSet<QString>> pruneUnknownSources(QSet<QString> known);

    // A streaming merge of the source's whole dump; touches no data yet.
    std::unique_ptr<LiveStreamingMerge> beginStreamingMerge(LiveStreamingMerge::Progress progress,
                                                            QString sourceId) {
        return std::make_unique<LiveStreamingMerge>(*this, std::move(sourceId), std::move(progress));
    }

    // --- Reads ---

    // One page of the channel list: filters, order and search (word searches
    // through FTS5 when available, digit searches by stream or channel id
    // first). A failing full-text statement turns full-text search off until
    // the next open and the page is answered by the plain search.
    QCoro::Task<std::vector<LivePageEntry>> pageListings(LivePageQuery query);
    // The same page with the cursor of the next one.
    QCoro::Task<LivePage> page(LivePageQuery query);

    // Searches rank at most this many full-text hits each; above it the
    // best-placed hits are read from the indexes.
    static constexpr qint64 kSearchCandidates = 400;
    // The listing ids of a page without search, read on one index of its
    // order over `sources` (the requested sources that have listings);
    // gives the cursor path too.
    // With `from` (one value per order key over all sources, or the rank
    // over one source), the page starts at that row instead of skipping
    // `offset` rows.
    static LiveSqlStatement listStatement(const LivePageQuery &query, const QStringList &sources, QString *path,
                                          const QVariantList *from = nullptr);
    // The rows of listings by rowid.
    static LiveSqlStatement fetchStatement(qsizetype count);
    // Statements of a full-text search page; none for a query that matches nothing.
    // With `phraseCounts` (the rows each search word matches, in order) a
    // scored search ranks by counted_bm25 instead of bm25, with equal scores.
    static std::optional<LiveSearchStatements> searchStatements(const LivePageQuery &query, bool manyHits,
                                                                const std::vector<qint64> &phraseCounts = {});
    QCoro::Task<QStringList> listGroupNames(QStringList allowedSourceIds, bool excludeAdult,
                                            std::optional<QString> sourceId);
    QCoro::Task<std::vector<LiveGroupCount>> listGroupCounts(QStringList allowedSourceIds, bool excludeAdult,
                                                             std::optional<QString> sourceId);
    // Group name (empty for none) to the number of the source's listings.
    QCoro::Task<QHash<QString, qint64>> listingCountsByGroup(QString sourceId);
    // In the order of the ids; unknown ids are skipped.
    QCoro::Task<std::vector<MediaItem>> channelsByIds(QStringList ids);
    // At most one channel per guide channel id.
    QCoro::Task<std::vector<MediaItem>> channelsByEpgChannelIds(QStringList ids);
    // The channel that represents the item's listing (its family's, when the
    // item itself is not listed).
    QCoro::Task<std::optional<MediaItem>> listingForChannel(MediaItem item);
    QCoro::Task<std::optional<QString>> familyKeyFor(QString channelId);
    // Every channel of the item's family in rank order; empty without family.
    QCoro::Task<std::vector<MediaItem>> variantsForChannel(MediaItem item);

    QCoro::Task<qint64> countChannels(QString sourceId);
    QCoro::Task<qint64> countListingsInGroup(QString group, QString sourceId);
    QCoro::Task<bool> hasListings();
    QCoro::Task<QSet<QString>> listSourceIds();

    // The live item of a live_channels row.
    static MediaItem itemFromRow(const PackedRow &row);

    // Test hooks: pretend FTS5 is missing at the next opens; the number of
    // opens started.
    void setFtsUnavailableForTesting(bool unavailable) { m_state->ftsUnavailable = unavailable; }
    int openCountForTesting() const { return m_connection.openCount(); }

private:
    // Writes listing and variant rows in slices of 400, one transaction each,
    // numbered after the listings that stay.
    QCoro::Task<> writeListingPlan(std::shared_ptr<DbConnection> db, PackedRows listings, PackedRows variants,
                                   bool replaceSource, QString sourceId, std::optional<QString> group);
    QCoro::Task<PackedRows> packedChannelsInGroup(QString group, QString sourceId);
    QCoro::Task<std::vector<MediaItem>> variantsForFamily(std::shared_ptr<DbConnection> db,
                                                          QString familyKey);
    template <typename T, typename F> QCoro::Task<T> read(F fn);
    QString nowText() const;

    struct State {
        bool fts = false;
        bool ftsUnavailable = false;
        // The connection has counted_bm25; its phrase counts, used on the
        // connection's thread only.
        bool countedBm25 = false;
        std::shared_ptr<fts_setup::PhraseCounts> phraseCounts;
    };
    QCoro::Task<std::shared_ptr<DbConnection>> open();

    QString m_profileId;
    Clock *m_clock;
    std::shared_ptr<State> m_state;
    LazyConnection m_connection;
    // Jobs of the connection resume their callers only while this lives.
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

} // namespace kivo
