// The switch of the on-demand catalogue to the VOD database, its counters,
// the writes of a source's rows, the VOD cache and the one-time move of the
// JSON cache into the database.
#include "providers/library/vod/library_vod.h"
#include "providers/library/sources/library_sources.h"

#include "core/bool_text.h"
#include "core/errors.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_helpers.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

const QString kLibraryVodTag = QStringLiteral("vod");

} // namespace

qint64 LibraryVod::cachedItemCount(const QString &sourceId) const {
    qint64 n = 0;
    for (const MediaItem &item : m_state.cache)
        if (item.sourceId == sourceId && (item.kind == MediaKind::vod || item.kind == MediaKind::series))
            ++n;
    return n;
}

QCoro::Task<> LibraryVod::enableVodDb(QString reason) {
    if (m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    try {
        co_await m_library.vodDb().ensureOpen();
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kLibraryVodTag, QStringLiteral("db enable failed reason=") + reason, errorText(e));
        co_return;
    }
    if (gone(self) || m_state.dbActive)
        co_return;
    m_state.dbActive = true;
    m_state.hydrated = true;
    ++m_library.vodDbRevision;
    m_library.notifyPierceQuiet();

    bool counted = false;
    try {
        const std::optional<qint64> cached = co_await m_library.vodDb().cachedItemCount();
        if (gone(self))
            co_return;
        if (cached) {
            m_state.cacheCount = *cached;
        } else {
            co_await refreshVodDbCountCache();
            if (gone(self))
                co_return;
            co_await m_library.vodDb().storeCachedItemCount(m_state.cacheCount);
        }
        counted = true;
    } catch (const std::exception &) {
    }
    if (gone(self))
        co_return;
    if (!counted)
        co_await refreshVodDbCountCache();
    if (gone(self))
        co_return;
    co_await refreshVodDbSourceIds();
    if (gone(self))
        co_return;
    KivoLog::i(kLibraryVodTag, QStringLiteral("db enabled reason=%1 count=%2 rev=%3 fts=%4")
                                   .arg(reason)
                                   .arg(m_state.cacheCount)
                                   .arg(m_library.vodDbRevision)
                                   .arg(boolText(m_library.vodDb().ftsEnabled())));
}

QCoro::Task<> LibraryVod::refreshVodDbCountCache() {
    if (!m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    try {
        const qint64 count = co_await m_library.vodDb().countItems();
        if (!gone(self))
            m_state.cacheCount = count;
    } catch (const std::exception &e) {
        if (!gone(self))
            KivoLog::w(kLibraryVodTag, QStringLiteral("db count failed"), errorText(e));
    }
}

QCoro::Task<> LibraryVod::refreshVodDbSourceIds() {
    if (!m_state.dbActive) {
        m_state.sourceIds.clear();
        co_return;
    }
    QPointer<LibraryProvider> self(&m_library);
    QSet<QString> ids;
    try {
        ids = co_await m_library.vodDb().listSourceIds();
    } catch (const std::exception &) {
        co_return; // the set stays as it was
    }
    if (gone(self))
        co_return;
    m_state.sourceIds.clear();
    for (const QString &id : std::as_const(ids)) {
        const IptvSource *source = m_library.sources().sourceById(id);
        if (source && source->enabled && (source->type != IptvSourceType::xtream || source->vodEnabled))
            m_state.sourceIds.insert(id);
    }
}

QCoro::Task<> LibraryVod::maybeMigrateVodJsonToDb() {
    if (m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    try {
        const bool hasRows = co_await m_library.vodDb().hasItems();
        if (gone(self))
            co_return;
        if (hasRows) {
            co_await enableVodDb(QStringLiteral("existing-db"));
            co_return;
        }
        QStringList known;
        for (const IptvSource &source : *m_library.sources().list())
            known.append(source.id);
        LibraryStore store = m_library.store();
        std::vector<MediaItem> items = co_await store.loadVodCache(known);
        if (gone(self) || items.empty())
            co_return;
        KivoLog::i(kLibraryVodTag, QStringLiteral("migrating json cache → sqlite n=%1").arg(items.size()));
        co_await m_library.vodDb().migrateFromMediaItems(std::move(items));
        if (gone(self))
            co_return;
        co_await m_library.vodDb().markMigratedFromJson();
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

QCoro::Task<> LibraryVod::applyVodPlan(QString sourceId, VodIngestPlan plan, bool removeWhenEmpty) {
    QPointer<LibraryProvider> self(&m_library);
    const bool empty = plan.rows.empty();
    if (empty && !removeWhenEmpty)
        co_return;
    if (empty && !m_state.dbActive)
        co_return; // nothing stored to remove
    if (!m_state.dbActive) {
        QCoro::Task<> enabling = enableVodDb(QStringLiteral("playlist-sync"));
        co_await enabling;
        if (gone(self))
            co_return;
        if (!m_state.dbActive)
            throw UserFacingError(QStringLiteral("The on-demand catalogue database could not be opened"));
    }
    QCoro::Task<> replacing = m_library.vodDb().replaceSourceVodPacked(std::move(plan.rows), sourceId);
    co_await replacing;
    if (gone(self))
        co_return;
    if (empty)
        m_state.sourceIds.remove(sourceId);
    else if (const IptvSource *source = m_library.sources().sourceById(sourceId); source && source->enabled)
        m_state.sourceIds.insert(sourceId);
    co_await refreshVodDbCountCache();
    if (gone(self))
        co_return;
    ++m_library.vodDbRevision;
}

QCoro::Task<> LibraryVod::removeSourceRows(QString sourceId) {
    if (!m_state.dbActive)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    co_await m_library.vodDb().deleteSource(sourceId);
    if (gone(self))
        co_return;
    m_state.sourceIds.remove(sourceId);
}

} // namespace kivo
