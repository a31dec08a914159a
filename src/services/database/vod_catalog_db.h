#pragma once

#include "core/clock.h"
#include "compat/work_pacer.h"
#include "core/enum_names.h"
#include "models/media_item.h"
#include "models/packed_row.h"
#include "services/database/db_connection.h"
#include "services/database/lazy_connection.h"
#include "services/database/vod_catalog_rows.h"

#include <QHash>
#include <QLockFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

namespace kivo {

class VodStreamingReplace;
class SignalLatch;

// Orders of a catalogue page.
enum class VodCatalogOrder { title, popularity, rating, year, rowid };
inline constexpr EnumNames<VodCatalogOrder, 5> kVodCatalogOrderNames{
    "VodCatalogOrder", {"title", "popularity", "rating", "year", "rowid"}};

// Progress of one source replace.
struct VodReplaceProgress {
    qint64 committed = 0;
    qint64 total = 0;
    // Complete, skipped, or the source was emptied.
    bool finalized = false;
    bool operator==(const VodReplaceProgress &) const = default;
};
// Awaited by the replace that calls it (except for the SQL writer's counts).
using VodReplaceProgressFn = std::function<QCoro::Task<>(VodReplaceProgress)>;

// Where a page starts in its order: after the row whose sort keys these are
// (the `next` of the page before), as VodCatalogDb::page gives them.
struct VodPageCursor {
    VodCatalogOrder order = VodCatalogOrder::title;
    QVariantList keys;
    bool operator==(const VodPageCursor &) const = default;
};

// A page request; sources are `sourceId` when set and not empty, else the
// allowed list when given (an empty list allows nothing), else every source.
struct VodPageQuery {
    bool excludeAdult = false;
    qint64 limit = 60;
    VodCatalogOrder order = VodCatalogOrder::title;
    // None: films and series; true: series; false: films.
    std::optional<bool> series;
    std::optional<QStringList> allowedSourceIds;
    std::optional<QString> groupName;
    // With a group: only the newest generation of that group.
    bool latestGenerationOnly = true;
    std::optional<QString> sourceId;
    // The page after this cursor (of the same order and filters).
    std::optional<VodPageCursor> after;
    // Title order: the page that starts at the first title at or after this
    // text (compared as the rank titles are, without regard to ASCII case).
    std::optional<QString> fromTitle;
};

// A page and where the next one starts (none after the last page).
struct VodPage {
    std::vector<MediaItem> items;
    std::optional<VodPageCursor> next;
};

struct VodSearchQuery {
    QString text;
    bool excludeAdult = false;
    qint64 limit = 60;
    std::optional<QStringList> allowedSourceIds;
    std::optional<bool> series;
    std::optional<QString> sourceId;
};

// One statement and its parameters.
struct VodSqlStatement {
    QString sql;
    QVariantList params;
};

// The statements of a full-text search: the probe counts hits up to a
// bound; below it every hit is ranked, above it the best-ranking rows are
// read from the title index (and for digits the stream ids) before others.
struct VodSearchStatements {
    qint64 limit = 0;
    qint64 rowLimit = 0;
    VodSqlStatement probe;
    VodSqlStatement ranked;
    VodSqlStatement titles;
    std::vector<VodSqlStatement> streamIds;
    VodSqlStatement hits;
};

struct VodGroupCount {
    qint64 count = 0;
    QString name;
};

// One profile's on-demand catalogue, "vod_catalog.db" in the profile folder:
// films and series of every source in vod_items, an FTS5 index over title,
// subtitle, group and stream id, and vod_meta. The connection lives on its own
// thread and opens on first use; every operation is a task, used on the
// thread that owns the object. The app, the sync worker and the SQL writer
// each hold their own connection to the file (WAL, 30 s busy timeout).
//
// Replaces write under a new generation into a staging table and swap it in
// with one transaction, so a failed replace leaves the previous rows whole.
class VodCatalogDb {
public:
    static constexpr int kSchemaVersion = 1;
    // Page cache of the connection, in KiB.
    static constexpr int kBulkCacheKiB = 8192;
    static inline const QString kFileName = QStringLiteral("vod_catalog.db");
    static constexpr qsizetype kChunk = 400;
    // Chunks of a replace written in one transaction of its staging rows,
    // and those transactions queued on the connection at once.
    static constexpr qsizetype kChunksPerTransaction = 10;
    static constexpr size_t kTransactionsInFlight = 2;

    struct Options {
        // How writes give way between their transactions.
        WorkPacer pacer;
    };

    explicit VodCatalogDb(QString profileId, Clock &clock = Clock::system());
    VodCatalogDb(QString profileId, Options options, Clock &clock = Clock::system());
    ~VodCatalogDb();
    VodCatalogDb(const VodCatalogDb &) = delete;
    VodCatalogDb &operator=(const VodCatalogDb &) = delete;

    const QString &profileId() const { return m_profileId; }
    const WorkPacer &pacer() const { return m_options.pacer; }

    // The open connection (opening when needed); a failed open is forgotten.
    QCoro::Task<std::shared_ptr<DbConnection>> database();
    QCoro::Task<> ensureOpen();
    QCoro::Task<QString> databaseFilePath();
    // Forgets the connection and the full-text flag and closes the
    // connection; the per-source write state stays.
    void close();
    // DbConnection::checkpointBeforeClose when a connection is open.
    QCoro::Task<> checkpointBeforeClose();
    bool ftsEnabled() const { return m_state->fts; }

    QCoro::Task<std::optional<QString>> meta(QString key);
    QCoro::Task<> setMeta(QString key, QString value);
    // "item_count" as a decimal integer; none when absent or unreadable.
    QCoro::Task<std::optional<qint64>> cachedItemCount();
    QCoro::Task<> storeCachedItemCount(qint64 count);

    // "sfp:" and "sbfp:" with the source id percent-encoded as a URI component.
    static QString sourceFpMetaKey(const QString &sourceId);
    static QString sourceBodyFpMetaKey(const QString &sourceId);

    static PackedRow packItem(const MediaItem &item, const std::optional<QString> &fallbackSourceId = std::nullopt) {
        return VodRows::pack(item, fallbackSourceId);
    }
    static MediaItem itemFromRow(const PackedRow &row) { return VodRows::decode(row); }

    // A new generation: the wall clock in microseconds, or one more than the
    // last issued in this process when that is not smaller.
    static qint64 nextGeneration(const Clock &clock);

    // --- Writes ---

    // Packs the film and series items (the source id as fallback) and replaces the source.
    QCoro::Task<> replaceSourceVod(std::vector<MediaItem> items, QString sourceId);
    // Replaces the source's rows, after the source's previous replace. An
    // unchanged content fingerprint writes nothing; an empty list empties the source.
    QCoro::Task<> replaceSourceVodPacked(PackedRows rows, QString sourceId, VodReplaceProgressFn onProgress = {});
    QCoro::Task<> upsertItems(std::vector<MediaItem> items);
    // Inserts or replaces rows in one transaction. A stored row keeps its
    // generation (a source with a replace under way gives its rows that
    // replace's generation); new rows get the source's write generation.
    QCoro::Task<> upsertItemsPacked(PackedRows rows);
    // Replaces the rows of one group of a source (an empty list clears it).
    QCoro::Task<> upsertSourceGroupVod(QString groupName, std::vector<MediaItem> items, QString sourceId);
    QCoro::Task<> deleteSource(QString sourceId);
    // Waits for the source's pending replace, then gives a streaming replace
    // that holds the source's write chain until it is closed.
    QCoro::Task<std::unique_ptr<VodStreamingReplace>> beginStreamingReplace(VodReplaceProgressFn onProgress,
                                                                           QString sourceId);

    static QString vodContentFingerprint(const PackedRows &rows) { return VodRows::contentFingerprint(rows); }
    static QCoro::Task<QString> vodContentFingerprintAsync(const PackedRows &rows) {
        return VodRows::contentFingerprintAsync(rows);
    }

    // --- Reads ---

    QCoro::Task<std::vector<MediaItem>> pageItems(VodPageQuery query);
    // The same page with the cursor of the next one. Every page is one range
    // of the order's index (keyset paging): the last row's keys, the rowid
    // last, start the next page, so a walk gives every row once.
    QCoro::Task<VodPage> page(VodPageQuery query);
    // The statement and parameters of a page, for query plan checks.
    static VodSqlStatement pageStatement(const VodPageQuery &query);
    // The statements of a search; none for a query without terms.
    static std::optional<VodSearchStatements> searchStatements(const VodSearchQuery &query);
    // Up to 64 items: in rowid order, shared between the given sources.
    QCoro::Task<std::vector<MediaItem>> pageHomePreviewItems(std::optional<QStringList> sourceIds, bool excludeAdult,
                                                             std::optional<bool> series);
    // Rows of kind "vod" or "series".
    QCoro::Task<qint64> countItems();
    // Rows of one source and kind ("vod", "series").
    QCoro::Task<qint64> countSourceItems(QString sourceId, QString kind);
    QCoro::Task<std::vector<VodGroupCount>> listGroupCounts(std::optional<QStringList> allowedSourceIds,
                                                            bool excludeAdult);
    QCoro::Task<QHash<QString, QSet<QString>>> listGroupsBySource(bool excludeAdult, std::optional<bool> series);
    QCoro::Task<QSet<QString>> listSourceIds();
    QCoro::Task<QSet<QString>> idsForSource(QString sourceId);
    QCoro::Task<std::vector<MediaItem>> itemsByTmdbIds(std::vector<qint64> tmdbIds,
                                                       std::optional<QStringList> allowedSourceIds = std::nullopt,
                                                       bool excludeAdult = false,
                                                       std::optional<bool> series = std::nullopt);
    QCoro::Task<bool> hasItems();
    // Full-text search re-ranked by relevance (at most `limit` items, 60 when
    // below 1); the substring search when FTS5 is off or its statement fails,
    // which also turns FTS5 off until the next open.
    QCoro::Task<std::vector<MediaItem>> searchFts(VodSearchQuery query);

    // --- Maintenance ---

    // Deletes the rows of sources not in `known` (every row when it is empty);
    // gives the number of rows removed.
    QCoro::Task<qint64> pruneUnknownSources(QSet<QString> known);
    // Gives rows of each source without a group the source's group name;
    // entries in the given order. Gives the number of rows changed.
    QCoro::Task<qint64> fillEmptyGroups(std::vector<std::pair<QString, QString>> groupBySource);
    QCoro::Task<bool> needsSortTitleReindex();
    QCoro::Task<> reindexSortTitles();
    // One-time import of the items of the old JSON catalogue, source by source.
    QCoro::Task<> migrateFromMediaItems(std::vector<MediaItem> items);
    QCoro::Task<> markMigratedFromJson();

    // Test hooks: pretend FTS5 is missing at the next opens; number of opens
    // started; a failure thrown before the given chunk (1-based) of the next
    // replaces' chunk writes.
    void setFtsUnavailableForTesting(bool unavailable) { m_state->ftsUnavailable = unavailable; }
    int openCountForTesting() const { return m_connection.openCount(); }
    void setFailBeforeChunkForTesting(int chunk) { m_failBeforeChunk = chunk; }

private:
    friend class VodStreamingReplace;

    struct State {
        bool fts = false;
        bool ftsUnavailable = false;
    };
    QCoro::Task<std::shared_ptr<DbConnection>> open();

    QCoro::Task<PackedRows> buildRows(std::vector<MediaItem> items, std::optional<QString> fallbackSourceId,
                                      std::optional<QString> groupName);
    QCoro::Task<qint64> writeGenerationFor(QString sourceId);
    // Becomes the source's write chain entry once the previous entry ended.
    QCoro::Task<std::shared_ptr<SignalLatch>> enterWriteChain(QString sourceId);
    QCoro::Task<> replaceProgressive(PackedRows rows, QString sourceId, VodReplaceProgressFn onProgress);
    QCoro::Task<std::vector<MediaItem>> decodeRows(std::vector<PackedRow> rows);
    QCoro::Task<std::vector<MediaItem>> searchLike(VodSearchQuery query);
    // Throws the injected chunk failure when due.
    void failChunkIfDue(int chunk) const;
    // Holds the lock file of a generation about to stage rows, then sweeps
    // the staged rows no running write holds; idempotent per generation.
    QCoro::Task<> claimStaging(qint64 generation);
    void releaseStaging(qint64 generation);
    // Held while a writer of its own holds vod_items in one open
    // transaction: a write on this connection would wait for that commit.
    std::shared_ptr<void> holdWholeTableWrite();
    bool wholeTableWriteOpen() const { return *m_wholeTableWrites > 0; }

    QString m_profileId;
    Options m_options;
    Clock *m_clock;
    std::shared_ptr<State> m_state;
    LazyConnection m_connection;
    // Jobs of the connection resume their callers only while this lives.
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
    std::optional<QString> m_path;
    int m_failBeforeChunk = 0;

    // Per-source write state.
    QHash<QString, std::shared_ptr<SignalLatch>> m_writeChains;
    QHash<QString, qint64> m_pendingGenerations;
    QHash<QString, qint64> m_committedGenerations;
    QHash<qint64, std::shared_ptr<QLockFile>> m_stagingClaims;
    std::shared_ptr<int> m_wholeTableWrites = std::make_shared<int>(0);
};

} // namespace kivo
