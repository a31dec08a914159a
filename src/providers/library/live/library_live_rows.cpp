// The live rows a source sync writes: a source's rows replaced in the live
// channel database, and the switch to database mode that follows.

#include "providers/library/live/library_live.h"

#include "compat/ui_yield.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

// After a source's live rows were written, or found unchanged: the journal
// line, and for a write the switch to the database and the pin reload.
QCoro::Task<> finishLiveSourceReplace(LibraryProvider &library, bool changed, QString label, qint64 count,
                                      QString sourceId, Stopwatch watch) {
    // The library is held by reference but this coroutine suspends, so the pointer is what shows,
    // after the await, whether the library still exists.
    QPointer<LibraryProvider> self(&library);
    const QString tail =
        QStringLiteral("channels=") + QString::number(count) + QStringLiteral(" sourceId=") + sourceId;
    // An unchanged source leaves the caches, the pins and liveDbRevision alone, so nothing that
    // compares the revision sees a change.
    if (!changed) {
        KivoLog::i(QStringLiteral("live"), label + QStringLiteral(" unchanged ") + tail);
        co_return;
    }
    // The switch runs before the first suspension, so code that gets a turn during the awaits
    // already finds database mode and the emptied caches.
    library.live().noteLiveSourceReplaced(sourceId, count > 0);
    co_await library.live().pins().reloadPinnedLiveChannels();
    if (gone(self))
        co_return;
    co_await yieldAfterWorkerChunk();
    KivoLog::i(QStringLiteral("live"), label + QStringLiteral(" in ") + QString::number(watch.elapsedMs()) +
                                           QStringLiteral("ms ") + tail);
}

} // namespace

QCoro::Task<> LibraryLive::replaceLiveSourceFromPacked(LiveIngestPlan plan, QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    const Stopwatch watch(m_library.clock());
    // Taken before the plan is moved into the write below; afterwards the plan can no longer be
    // asked for its count.
    const qint64 count = plan.liveCount();
    QCoro::Task<bool> writing = m_library.liveDb().replaceSourceLivePacked(
        {}, m_library.state().epgChannelNames, preferredStreamsFrom(m_library.state().preferredLiveQualities),
        sourceId, std::move(plan));
    // True when the write altered the stored rows. The library may be destroyed while this waits,
    // so m_library must not be touched before the check that follows.
    const bool changed = co_await writing;
    if (gone(self))
        co_return;
    QCoro::Task<> finishing = finishLiveSourceReplace(
        m_library, changed, QStringLiteral("replaceSource packed"), count, sourceId, watch);
    co_await finishing;
}

QCoro::Task<> LibraryLive::replaceLiveSourceInDb(std::vector<MediaItem> items, QString sourceId) {
    QPointer<LibraryProvider> self(&m_library);
    const Stopwatch watch(m_library.clock());
    // The size has to be read here, because the vector is moved into the database call. An empty
    // vector gives 0, which later takes the source out of liveSourceIds.
    const qint64 count = qint64(items.size());
    QCoro::Task<bool> writing = m_library.liveDb().replaceSourceLive(
        std::move(items), m_library.state().epgChannelNames,
        preferredStreamsFrom(m_library.state().preferredLiveQualities), sourceId);
    const bool changed = co_await writing;
    if (gone(self))
        co_return;
    QCoro::Task<> finishing =
        finishLiveSourceReplace(m_library, changed, QStringLiteral("replaceSource"), count, sourceId, watch);
    co_await finishing;
}

// Runs without suspending, so no other code on this thread sees a half-made switch. The channel
// cache becomes an empty list rather than null and is paired with the current catalog. Replacing
// source "a" with 5 rows puts "a" into liveSourceIds, replacing it with 0 rows takes it out, and
// both raise liveDbRevision by one.
void LibraryLive::noteLiveSourceReplaced(const QString &sourceId, bool hasRows) {
    m_library.liveDbActive = true;
    m_state.liveChannelsCache = makeSharedList<MediaItem>();
    m_state.liveChannelsCacheSource = m_library.catalog;
    m_state.liveByGroupCache.reset();
    if (hasRows)
        m_library.liveSourceIds.insert(sourceId);
    else
        m_library.liveSourceIds.remove(sourceId);
    ++m_library.liveDbRevision;
}

QCoro::Task<> LibraryLive::replaceSourceLiveRows(std::vector<MediaItem> items, QString sourceId) {
    return replaceLiveSourceInDb(std::move(items), std::move(sourceId));
}

QCoro::Task<> LibraryLive::replaceSourceLiveRowsFromPlan(LiveIngestPlan plan, QString sourceId) {
    return replaceLiveSourceFromPacked(std::move(plan), std::move(sourceId));
}

QCoro::Task<bool> LibraryLive::shouldRefreshSourceLive(IptvSource source, std::int64_t channelCount) {
    return shouldNetworkRefreshLive(std::move(source), channelCount);
}

QCoro::Task<> LibraryLive::prefetchSourceLiveCategories(IptvSource source) {
    return prefetchXtreamLiveCategories(std::move(source));
}

// The old index is dropped and the load marked as attempted within the call itself, before
// ensureLiveIndex starts with its delay.
QCoro::Task<> LibraryLive::rebuildLiveIndexAfterSync() {
    m_state.liveIndex = nullptr;
    m_state.liveIndexLoadAttempted = true;
    return ensureLiveIndex(kSyncLiveIndexDelayMs);
}

// Stamps each live category of the source as filled in the source's current generation. With
// source "s1" at generation 3, category "7" is stored as "s1|7" = 3. Without a category list
// nothing is stamped.
void LibraryLive::keepSourceLiveDump(const QString &sourceId) {
    if (!m_library.categories)
        return;
    const int generation = m_state.liveSourceGeneration.value(sourceId, 0);
    const QString keyPrefix = sourceId + QLatin1Char('|');
    for (const IptvCategory &category : *m_library.categories)
        if (category.kind == IptvCategoryKind::live && category.sourceId == sourceId)
            m_state.liveGroupFilledGeneration[keyPrefix + category.id] = generation;
}

// The counterpart of keepSourceLiveDump: the generation goes up by one, from 0 to 1 for a source
// not seen before, and the stamps of its groups are removed.
void LibraryLive::renewSourceLiveDump(const QString &sourceId) {
    m_state.liveSourceGeneration[sourceId] = m_state.liveSourceGeneration.value(sourceId, 0) + 1;
    // The separator belongs to the prefix, so renewing "s1" drops "s1|7" but keeps "s10|7".
    const QString keyPrefix = sourceId + QLatin1Char('|');
    for (auto it = m_state.liveGroupFilledGeneration.begin();
         it != m_state.liveGroupFilledGeneration.end();) {
        // Erasing yields the next valid iterator, so the loop advances by itself only when the
        // entry stays.
        if (it.key().startsWith(keyPrefix))
            it = m_state.liveGroupFilledGeneration.erase(it);
        else
            ++it;
    }
}

QCoro::Task<> LibraryLive::reloadPinnedChannels() {
    return m_pins.reloadPinnedLiveChannels();
}

QCoro::Task<> LibraryLive::refreshLiveSourceIds() {
    return refreshLiveDbSourceIds();
}

void LibraryLive::dropSourceListCaches() {
    LibraryState &s = m_library.state();
    m_state.liveChannelsCache.reset();
    m_state.liveGroupCountsCache.reset();
    m_state.liveGroupNamesCache.reset();
    s.onNowCache.reset();
}

// Memory is changed at once, while the storage write is handed back for the caller to run. The
// result is an empty function when the source had no preferred qualities, so it has to be tested
// before it is called.
SourceRemovalWrites LibraryLive::dropRemovedSource(const SourceRemoval &removal) {
    const QString qualityPrefix = removal.sourceId + QLatin1Char('|');
    const bool qualitiesChanged =
        m_library.state().preferredLiveQualities.removeIf(
            [&qualityPrefix](const auto &entry) { return entry.first.startsWith(qualityPrefix); }) > 0;
    forgetSource(removal.sourceId);
    dropSourceListCaches();
    if (!qualitiesChanged)
        return {};
    // Holds this, so it must be called while this object lives. The write it adds carries its own
    // store handle and quality map, taken when this function runs, so later edits to the map do
    // not reach that write.
    return [this](std::vector<SourceRemovalWrite> &writes) {
        writes.push_back(
            {"liveQualities", std::nullopt,
             [store = m_library.store(), map = m_library.state().preferredLiveQualities]() mutable {
                 return store.savePreferredLiveQualities(map);
             }});
    };
}

} // namespace kivo
