// The switch of the on-demand catalogue to the VOD database, its counters
// and the one-time move of the JSON cache into it.
#include "providers/library_provider.h"

#include "core/bool_text.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_helpers.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

// Moves the on-demand catalogue onto its database and keeps the item count and source ids in step
// with it. maybeMigrateVodJsonToDb either finds rows already there or copies the JSON cache over,
// and both ways end in enableVodDb. That opens the database, raises vodDbActive and then fills the
// counters through the two refresh methods, which query only while that flag is set. Since the
// provider may go away during an await, its members are touched again only after a gone(self)
// check.
const QString kLibraryVodTag = QStringLiteral("vod");

} // namespace

QCoro::Task<> LibraryProvider::enableVodDb(QString reason) {
    if (vodDbActive)
        co_return;
    QPointer<LibraryProvider> self(this);
    try {
        co_await m_vodDb->ensureOpen();
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kLibraryVodTag, QStringLiteral("db enable failed reason=") + reason, errorText(e));
        co_return;
    }
    // Another call may have enabled the database while this one waited for it to open; only the
    // first may raise the flags and the revision.
    if (gone(self) || vodDbActive)
        co_return;
    // Must come before the counting below, because refreshVodDbCountCache returns at once while
    // this is false.
    vodDbActive = true;
    vodHydrated = true;
    ++vodDbRevision;
    notifyPierceQuiet();

    bool counted = false;
    try {
        const std::optional<qint64> cached = co_await m_vodDb->cachedItemCount();
        if (gone(self))
            co_return;
        // A stored count spares counting the rows; without one they are counted and the result is
        // stored for the next start.
        if (cached) {
            vodCacheCount = *cached;
        } else {
            co_await refreshVodDbCountCache();
            if (gone(self))
                co_return;
            co_await m_vodDb->storeCachedItemCount(vodCacheCount);
        }
        counted = true;
    } catch (const std::exception &) {
    }
    if (gone(self))
        co_return;
    // Reached when reading or storing the cached count threw, so the rows are counted directly.
    if (!counted)
        co_await refreshVodDbCountCache();
    if (gone(self))
        co_return;
    co_await refreshVodDbSourceIds();
    if (gone(self))
        co_return;
    KivoLog::i(kLibraryVodTag, QStringLiteral("db enabled reason=%1 count=%2 rev=%3 fts=%4")
                                   .arg(reason)
                                   .arg(vodCacheCount)
                                   .arg(vodDbRevision)
                                   .arg(boolText(m_vodDb->ftsEnabled())));
}

// On failure the previous count stays in place and the error is only logged.
QCoro::Task<> LibraryProvider::refreshVodDbCountCache() {
    if (!vodDbActive)
        co_return;
    QPointer<LibraryProvider> self(this);
    try {
        const qint64 count = co_await m_vodDb->countItems();
        if (!gone(self))
            vodCacheCount = count;
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kLibraryVodTag, QStringLiteral("db count failed"), errorText(e));
    }
}

QCoro::Task<> LibraryProvider::refreshVodDbSourceIds() {
    if (!vodDbActive) {
        vodSourceIds.clear();
        co_return;
    }
    QPointer<LibraryProvider> self(this);
    QSet<QString> ids;
    try {
        ids = co_await m_vodDb->listSourceIds();
    } catch (const std::exception &) {
        co_return; // the set stays as it was
    }
    if (gone(self))
        co_return;
    // Cleared only after the query succeeded, with no await before it is refilled, so other code
    // on this thread does not see it half built.
    vodSourceIds.clear();
    for (const QString &id : std::as_const(ids)) {
        const IptvSource *source = sourceById(id);
        // Ids without a known, enabled source are left out. vodEnabled matters for xtream sources
        // only; other types pass whatever it says.
        if (source && source->enabled && (source->type != IptvSourceType::xtream || source->vodEnabled))
            vodSourceIds.insert(id);
    }
}

QCoro::Task<> LibraryProvider::maybeMigrateVodJsonToDb() {
    if (vodDbActive)
        co_return;
    QPointer<LibraryProvider> self(this);
    try {
        const bool hasRows = co_await m_vodDb->hasItems();
        if (gone(self))
            co_return;
        // Existing rows win over the JSON cache, which is then not read at all. This also picks up
        // a move that failed after its rows were written.
        if (hasRows) {
            co_await enableVodDb(QStringLiteral("existing-db"));
            co_return;
        }
        QStringList known;
        for (const IptvSource &source : *sources)
            known.append(source.id);
        // A copy in the coroutine frame, so the store calls do not depend on the provider's member
        // across the awaits.
        LibraryStore store = *m_store;
        std::vector<MediaItem> items = co_await store.loadVodCache(known);
        // With nothing to move, the database stays disabled.
        if (gone(self) || items.empty())
            co_return;
        KivoLog::i(kLibraryVodTag, QStringLiteral("migrating json cache → sqlite n=%1").arg(items.size()));
        // The order protects the data: rows are written first, then the move is marked, and only
        // then is the JSON emptied. An exception in the first two steps leaves the JSON cache
        // intact for a later call.
        co_await m_vodDb->migrateFromMediaItems(std::move(items));
        if (gone(self))
            co_return;
        co_await m_vodDb->markMigratedFromJson();
        if (gone(self))
            co_return;
        co_await store.saveVodCache({}); // journals its own failure
        if (gone(self))
            co_return;
        co_await enableVodDb(QStringLiteral("migrate-json"));
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kLibraryVodTag, QStringLiteral("json→sqlite migrate failed"), errorText(e));
    }
}

} // namespace kivo
