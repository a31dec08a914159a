// Shelf helpers, the TMDB discovery shelves, the remote recommendation
// boosts and the catalogue browse inputs.
#include "providers/library/home/library_home_shelves.h"

#include "compat/detach.h"
#include "core/stable_hash.h"
#include "l10n/texts.h"
#include "models/my_list_ui_prefs.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_log_tags.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "services/background/background_action_queue.h"
#include "services/catalog/catalog_browse.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/download/download_manager.h"
#include "services/metadata/tmdb_client.h"
#include "services/metadata/tmdb_local_discovery.h"
#include "services/parental/parental_lock_provider.h"
#include "services/recommendations/for_you_remote_enricher.h"
#include "services/storage/library_store.h"
#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_list_shell.h"

#include <QSet>

namespace kivo {

namespace {

// Prepares home shelves: it filters and labels items, matches TMDB's trending and popular lists to
// titles the library holds, gathers boosts for the recommendations, and feeds the catalogue
// browser. The two remote jobs share one pattern. An ensure method returns early while a run is
// going or when a hash of the inputs is unchanged, then queues a low-priority run. The run tests
// the provider after its awaits, stores its result together with the hash, and notifies listeners
// if the result changed. Reading a discovery shelf starts such a check and returns what is held at
// that moment.
QString lockStamp(const LibraryProvider &library) {
    return library.parentalLock ? library.parentalLock->lockFilterStamp() : QStringLiteral("none");
}

// Gives the id of the first entry, or an empty string when the list is null or empty.
QString optionalId(const SharedList<MediaItem> &list) {
    return list && !list->empty() ? list->front().id : QString();
}

std::size_t sizeOf(const SharedList<MediaItem> &list) {
    return list ? list->size() : 0;
}

// The leading byte tells an absent text from an empty one. The separator marks where a text ends,
// so that "ab" and "c" do not feed the same bytes as "a" and "bc".
void addText(Fnv1a64 &h, QStringView text, bool present = true) {
    h.addByte(present ? 1 : 0);
    h.add(text);
    h.addSeparator();
}

void appendFirst(std::vector<MediaItem> &out, const QList<MediaItem> &items, qsizetype n) {
    // Limited by the list's length, so a short list is copied whole.
    const qsizetype take = std::min(n, items.size());
    for (qsizetype i = 0; i < take; ++i)
        out.push_back(items[i]);
}

ForYouRemoteInputs::Pool poolOf(std::vector<MediaItem> items) {
    return std::make_shared<const std::vector<MediaItem>>(std::move(items));
}

} // namespace

LibraryHomeShelves::LibraryHomeShelves(LibraryProvider &library) : m_library(library) {
    // The boosts are first fetched when the provider signals that its later work may begin. The
    // task is detached because a signal handler cannot wait for it.
    QObject::connect(&library, &LibraryProvider::postRevealWorkStarted, &library,
                     [this] { detach(ensureRemoteRecommendations(), kShelfTag); });
}

LibraryHomeShelves::~LibraryHomeShelves() = default;

bool LibraryHomeShelves::foreground() const {
    return m_library.lifecycle().shell().appForeground;
}

void LibraryHomeShelves::notifyAfterIdleUnlessDisposed() {
    // Work that ends late may find the provider disposed, and then nobody is told.
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
}

// ---- Shelf helpers

std::vector<MediaItem> LibraryHomeShelves::collapseHomeShelfItems(const std::vector<MediaItem> &items, int limit) {
    std::vector<MediaItem> out;
    // A limit of zero or less gives an empty shelf, since the size test in the loop comes only
    // after an item has been added.
    if (limit <= 0)
        return out;
    LibraryVodIndex &index = m_library.vod().index();
    QSet<QString> taken;
    for (const MediaItem &item : items) {
        // Live and catch-up items are judged by their source's general visibility, and everything
        // else by the visibility of its on-demand content.
        const bool live = item.kind == MediaKind::live || item.kind == MediaKind::catchup;
        const bool visible = live ? m_library.sources().isSourceContentVisible(item.sourceId.value_or(QString()))
                                  : index.isSourceVodContentVisible(item.sourceId);
        if (!visible)
            continue;
        // The key comes from the item as it was passed in, before a variant is chosen. The first
        // visible copy fixes the place on the shelf, and later copies are skipped.
        const QString key = index.searchDedupeKey(item);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        // A film is shown through the variant the index picks for it, which may be a different
        // copy from the one in the list.
        out.push_back(LibraryVodIndex::isVodMovieFamilyItem(item) ? index.resolveVodVariant(item) : item);
        // Only kept items count, so with a limit of 3 a list of one hidden item, two copies of one
        // film and two other titles still fills the shelf.
        if (int(out.size()) >= limit)
            break;
    }
    return out;
}

std::vector<MediaItem> LibraryHomeShelves::filterDiscoveryShelf(const std::vector<MediaItem> &items) {
    std::vector<MediaItem> out;
    if (items.empty())
        return out;
    // There is no limit here. The filter runs on every read of a discovery shelf, so a change of
    // source visibility or parental lock shows without fetching the lists again.
    LibraryVodIndex &index = m_library.vod().index();
    const ParentalLockProvider *lock = m_library.parentalLock.data();
    QSet<QString> taken;
    for (const MediaItem &item : items) {
        if (!index.isListedVodSourceVisible(item.sourceId))
            continue;
        if (lock) {
            // A source hidden as a whole removes its items before they are judged one by one.
            if (lock->isSourceIdHidden(item.sourceId))
                continue;
            if (item.kind == MediaKind::live ? lock->isLiveChannelHidden(item) : lock->isAdultItemHidden(item))
                continue;
        }
        // Duplicates are judged after the visibility tests, so a hidden copy cannot take the place
        // of a visible one.
        const QString key = index.searchDedupeKey(item);
        if (taken.contains(key))
            continue;
        taken.insert(key);
        // Only an item with no season, no episode and no series id is swapped for its resolved
        // variant; an episode stays the exact one given.
        const bool plainFilm = item.kind == MediaKind::vod && !item.seasonNumber && !item.episodeNumber &&
                               item.seriesId.value_or(QString()).trimmed().isEmpty();
        out.push_back(plainFilm ? index.resolveVodVariant(item) : item);
    }
    return out;
}

bool LibraryHomeShelves::sameShelfIds(const std::vector<MediaItem> &a, const std::vector<MediaItem> &b) {
    // Ids are compared position by position, so a new order counts as a difference while a changed
    // title or picture does not.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id)
            return false;
    return true;
}

QString LibraryHomeShelves::shelfSourceLabelFor(const MediaItem &item) const {
    // Uses the language the interface has now; the other overload lets a caller pass the texts.
    return shelfSourceLabelFor(item, m_library.locale().uiL10n());
}

QString LibraryHomeShelves::shelfSourceLabelFor(const MediaItem &item, const AppLocalizations &texts) const {
    // A tracker's list entry keeps its plain source label and skips the counting and the SIMKL
    // rule below.
    if (isTrackerListShell(item))
        return m_library.sources().streamUrls().sourceLabelFor(item);
    // The count replaces the label only from two sources up; a film with one source shows that
    // source's label.
    if (LibraryVodIndex::isVodMovieFamilyItem(item))
        if (const int sources = m_library.vod().index().vodSourceCountFor(item); sources > 1)
            return texts.nSources(sources);
    return shelfLabelAvoidingGenericTrackerAttribution(item);
}

QString LibraryHomeShelves::shelfLabelAvoidingGenericTrackerAttribution(const MediaItem &item) const {
    const LibraryStreamUrls &urls = m_library.sources().streamUrls();
    const QString label = urls.sourceLabelFor(item);
    // One of three signs is enough: the tag, the id prefix, or a SIMKL id that is not blank.
    const bool fromSimkl = item.tags.contains(QStringLiteral("simkl-watching")) ||
                           item.id.startsWith(QStringLiteral("simkl:")) ||
                           !item.simklId.value_or(QString()).trimmed().isEmpty();
    // The name is used only for an item that looks like episode progress and whose own label is
    // generic, so a specific source label is kept.
    if (fromSimkl && looksLikeSimklEpisodeProgress(item) && urls.isGenericOriginSourceLabel(label))
        return QStringLiteral("SIMKL");
    return label;
}

bool LibraryHomeShelves::isLibraryBackedShelfItem(const MediaItem &item) const {
    // Tested first, so a deleted entry is refused even when its origin would qualify.
    if (m_library.persist().isHistoryTombstoned(item))
        return false;
    // These origins qualify by themselves. The others have to be found by id among the local media
    // or the finished downloads.
    switch (item.origin) {
    case MediaOrigin::iptvM3u:
    case MediaOrigin::iptvXtream:
    case MediaOrigin::iptvStalker:
    case MediaOrigin::customCatalog:
    case MediaOrigin::jellyfin:
    case MediaOrigin::emby:
    case MediaOrigin::plex:
        return true;
    default:
        break;
    }
    if (isTrackerListShell(item))
        return true;
    if (m_library.localMedia)
        for (const MediaItem &local : *m_library.localMedia)
            if (local.id == item.id)
                return true;
    // A download still running or failed does not count as held.
    for (const DownloadTask &task : m_library.downloads().manager().tasks())
        if (task.status == DownloadStatus::completed && task.item.id == item.id)
            return true;
    return false;
}

// ---- Remote recommendation boosts

QCoro::Task<> LibraryHomeShelves::ensureRemoteRecommendations() {
    // The loading flag keeps a second run from being queued while one is waiting or working.
    // Before the home screen has settled nothing is started.
    if (!foreground() || m_remoteBoostsLoading || !m_library.lifecycle().homeRevealSettled() ||
        m_library.isDisposed())
        co_return;
    const LibraryState &st = m_library.state();
    // One configured service of the three is enough to go on.
    if (!st.tmdbCredentials.isConfigured() && !st.simklCredentials.isConfigured() &&
        !st.traktCredentials.isConfigured())
        co_return;
    // Taken before queueing. If the inputs change while the run waits, the stored key no longer
    // matches and the next call starts a new run.
    const QString key = remoteBoostsInputKey();
    if (m_remoteBoostsKey == key)
        co_return;

    QPointer<LibraryProvider> self(&m_library);
    m_remoteBoostsLoading = true;
    try {
        // The queue may start the job much later, so the QPointer travels with it and is tested
        // before this object is used.
        QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
            [this, self, key]() -> QCoro::Task<> {
                if (gone(self))
                    co_return;
                QCoro::Task<> run = runRemoteRecommendations(key);
                co_await run;
            },
            QStringLiteral("for-you-remote"), BackgroundPriority::low);
        // The wait covers the whole run, so the loading flag stays set until it ends. An error is
        // swallowed here, which lets the flag be cleared, and the key stays unset so that a later
        // call tries again.
        co_await queued;
    } catch (...) {
    }
    if (gone(self))
        co_return;
    m_remoteBoostsLoading = false;
}

QString LibraryHomeShelves::remoteBoostsInputKey() const {
    const LibraryState &st = m_library.state();
    Fnv1a64 h;
    // Only the first id and the length stand for the list, which keeps the key cheap. A new entry
    // at the front changes it, while a change further down that keeps the length does not.
    addText(h, optionalId(m_library.historyList), sizeOf(m_library.historyList) > 0);
    h.addUInt64(sizeOf(m_library.historyList));
    addText(h, optionalId(m_library.watchlist), sizeOf(m_library.watchlist) > 0);
    h.addUInt64(sizeOf(m_library.watchlist));
    h.addUInt64(st.simklWatching.size());
    h.addByte(st.tmdbCredentials.isConfigured() ? 1 : 0);
    // For these two services it is being signed in that counts, not just being configured, so
    // signing in or out gives a new key.
    h.addByte(st.simklCredentials.isAuthenticated() ? 1 : 0);
    h.addByte(st.traktCredentials.isAuthenticated() ? 1 : 0);
    return QString::number(h.value);
}

QCoro::Task<> LibraryHomeShelves::runRemoteRecommendations(QString key) {
    // Asked again because the app may have left the foreground while the job waited in the queue.
    if (!foreground() || m_library.isDisposed())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    LibraryState &st = m_library.state();

    ForYouRemoteInputs inputs;
    std::size_t poolSize = 0;
    // Null and empty lists are left out of the pools. The running total is used only for the log
    // line.
    auto addPool = [&](ForYouRemoteInputs::Pool pool) {
        if (!pool || pool->empty())
            return;
        poolSize += pool->size();
        inputs.pool.push_back(std::move(pool));
    };
    addPool(m_library.watchlist);
    {
        std::vector<MediaItem> local;
        if (m_library.localMedia)
            for (const MediaItem &item : *m_library.localMedia)
                if (!m_library.persist().isHistoryTombstoned(item))
                    local.push_back(item);
        addPool(poolOf(std::move(local)));
    }
    LibraryVod &vod = m_library.vod();
    // The flag picks films on this call and series on the next.
    addPool(vod.groups().vodPreview(kPreviewPool, false));
    addPool(vod.groups().vodPreview(kPreviewPool, true));
    {
        std::vector<MediaItem> backed;
        if (m_library.historyList) {
            // The cut comes before the filter, so fewer than kRemoteHistoryPool entries may
            // remain.
            const std::size_t n = std::min<std::size_t>(kRemoteHistoryPool, m_library.historyList->size());
            for (std::size_t i = 0; i < n; ++i)
                if (isLibraryBackedShelfItem((*m_library.historyList)[i]))
                    backed.push_back((*m_library.historyList)[i]);
        }
        addPool(poolOf(std::move(backed)));
    }
    addPool(poolOf(st.simklWatching));
    {
        std::vector<MediaItem> cached;
        appendFirst(cached, vod.state().cache.items(), kRemoteCachePool);
        addPool(poolOf(std::move(cached)));
    }
    if (m_library.historyList)
        inputs.history = *m_library.historyList;
    if (m_library.watchlist)
        inputs.watchlist = *m_library.watchlist;
    inputs.simklWatching = st.simklWatching;
    inputs.serializdWatching = st.serializdWatching;
    inputs.simkl = st.simklCredentials;
    inputs.tmdb = st.tmdbCredentials;
    inputs.trakt = st.traktCredentials;

    QCoro::Task<QHash<QString, double>> collect =
        m_library.network().forYouRemote().collectBoosts(std::move(inputs));
    const QHash<QString, double> boosts = co_await collect;
    // A result that arrives in the background is thrown away without storing the key, so the next
    // call in the foreground fetches again.
    if (gone(self) || m_library.isDisposed() || !foreground())
        co_return;
    KivoLog::i(kShelfTag,
               QStringLiteral("for-you-remote boosts=%1 pool=%2").arg(boosts.size()).arg(qulonglong(poolSize)));
    const QHash<QString, double> &held = *st.remoteBoosts;
    // Only the set of keys is compared. If it is the same and just the scores differ, the new map
    // is stored but the cached recommendations stay and nobody is notified.
    bool changed = boosts.size() != held.size();
    for (auto it = boosts.cbegin(); !changed && it != boosts.cend(); ++it)
        changed = !held.contains(it.key());
    // The map is replaced and not edited, so a reader still holding the old one is not disturbed.
    st.remoteBoosts = std::make_shared<const QHash<QString, double>>(boosts);
    m_remoteBoostsKey = key;
    if (changed) {
        // Dropped before the notification, so that listeners who ask again get recommendations
        // built with the new boosts.
        st.recommendationsCache.reset();
        st.recommendationsCacheHash = -1;
        notifyAfterIdleUnlessDisposed();
    }
}

// ---- TMDB discovery shelves

int LibraryHomeShelves::discoveryRevision() const {
    return m_library.state().tmdbDiscoveryRevision;
}

std::vector<MediaItem> LibraryHomeShelves::tmdbTrendingShelf() {
    // Starts the refresh without waiting for it. The filtered shelf returned is the one held now,
    // and a notification follows if the refresh changes it.
    detach(ensureTmdbDiscoveryShelves(), kShelfTag);
    const SharedList<MediaItem> shelf = m_library.state().tmdbTrendingShelf;
    return shelf ? filterDiscoveryShelf(*shelf) : std::vector<MediaItem>{};
}

std::vector<MediaItem> LibraryHomeShelves::tmdbPopularShelf() {
    detach(ensureTmdbDiscoveryShelves(), kShelfTag);
    // The shared pointer is copied, so the list stays alive while it is filtered.
    const SharedList<MediaItem> shelf = m_library.state().tmdbPopularShelf;
    return shelf ? filterDiscoveryShelf(*shelf) : std::vector<MediaItem>{};
}

void LibraryHomeShelves::forgetTmdbDiscovery() {
    LibraryState &st = m_library.state();
    // Without the key and the loaded mark, the next read of a shelf fetches afresh. The raised
    // revision also changes the browse stamp, which includes it.
    m_discoveryKey.reset();
    m_discoveryLoaded = false;
    st.tmdbTrendingShelf = makeSharedList<MediaItem>();
    st.tmdbPopularShelf = makeSharedList<MediaItem>();
    ++st.tmdbDiscoveryRevision;
}

QCoro::Task<> LibraryHomeShelves::ensureTmdbDiscoveryShelves() {
    if (!foreground() || m_discoveryLoading || m_library.isDisposed())
        co_return;
    LibraryState &st = m_library.state();
    const QString apiKey = st.tmdbCredentials.apiKey.trimmed();
    if (apiKey.isEmpty()) {
        // With nothing left to clear it returns silently. Notifying each time would make listeners
        // read the shelf again, and every read comes back here.
        if (sizeOf(st.tmdbTrendingShelf) == 0 && sizeOf(st.tmdbPopularShelf) == 0 && !m_discoveryLoaded)
            co_return;
        st.tmdbTrendingShelf = makeSharedList<MediaItem>();
        st.tmdbPopularShelf = makeSharedList<MediaItem>();
        m_discoveryLoaded = false;
        m_discoveryKey.reset();
        ++st.tmdbDiscoveryRevision;
        notifyAfterIdleUnlessDisposed();
        co_return;
    }
    Fnv1a64 h;
    // The key covers the account and the state of the catalogue that the matching depends on. A
    // new catalogue size, preview, source visibility or parental lock therefore leads to a new run
    // even though TMDB's lists may be the same.
    addText(h, apiKey);
    h.addUInt64(std::uint64_t(m_library.vod().vodCacheCount()));
    h.addUInt64(std::uint64_t(st.vodPreviewRevision));
    h.addUInt64(std::uint64_t(m_library.sourceVisibilityRevision));
    addText(h, lockStamp(m_library));
    h.addByte(m_library.vod().dbActive() ? 1 : 0);
    const QString key = QString::number(h.value);
    // Both are needed: the key says which inputs were used, and the mark that the shelves were
    // filled.
    if (m_discoveryKey == key && m_discoveryLoaded)
        co_return;

    QPointer<LibraryProvider> self(&m_library);
    m_discoveryLoading = true;
    try {
        QCoro::Task<> queued = m_library.backgroundQueue().enqueue(
            [this, self, key]() -> QCoro::Task<> {
                if (gone(self))
                    co_return;
                QCoro::Task<> run = runTmdbDiscovery(key);
                co_await run;
            },
            QStringLiteral("tmdb-discovery"), BackgroundPriority::low);
        co_await queued;
    } catch (...) {
        // The attempt counts as made, but the key is not stored, so the next call with the same
        // inputs still tries again.
        if (!gone(self))
            m_discoveryLoaded = true;
    }
    if (gone(self))
        co_return;
    m_discoveryLoading = false;
}

QCoro::Task<> LibraryHomeShelves::runTmdbDiscovery(QString key) {
    QPointer<LibraryProvider> self(&m_library);
    // Copied, so the fetch works with one set of credentials even if the settings change
    // meanwhile.
    const TmdbCredentials credentials = m_library.state().tmdbCredentials;
    if (!foreground() || m_library.isDisposed() || credentials.apiKey.trimmed().isEmpty())
        co_return;
    QCoro::Task<TmdbDiscoveryLists> fetch = m_library.network().tmdbDiscovery().fetchLists(credentials);
    const TmdbDiscoveryLists lists = co_await fetch;
    if (gone(self) || m_library.isDisposed() || !foreground())
        co_return;

    std::vector<qint64> ids;
    QSet<qint64> seen;
    // An id found in both lists is asked for once: trending 5, 7 and popular 7, 9 give 5, 7, 9.
    // Ids of zero or less are skipped.
    for (const QList<TmdbSearchHit> *hits : {&lists.trending, &lists.popular})
        for (const TmdbSearchHit &hit : *hits)
            if (hit.id > 0 && !seen.contains(hit.id)) {
                seen.insert(hit.id);
                ids.push_back(hit.id);
            }

    std::vector<MediaItem> candidates;
    LibraryVod &vod = m_library.vod();
    if (vod.dbActive() && !ids.empty()) {
        try {
            // The database is asked only for these ids, within the allowed sources and the
            // parental setting, so the whole catalogue need not be loaded.
            QCoro::Task<std::vector<MediaItem>> read = m_library.vodDb().itemsByTmdbIds(
                ids, vod.index().vodAllowedSourceIds(), m_library.sources().parentalExcludeAdult());
            candidates = co_await read;
        } catch (...) {
            // Only narrows the candidates.
        }
        // Stands outside the try block, so it is reached after a failed read as well.
        if (gone(self) || m_library.isDisposed())
            co_return;
    }
    // The watchlist, local files, previews, cached items and catalogue are added to what the
    // database gave, so matching still works when it is off or its read failed.
    if (m_library.watchlist)
        candidates.insert(candidates.end(), m_library.watchlist->begin(), m_library.watchlist->end());
    if (m_library.localMedia)
        for (const MediaItem &item : *m_library.localMedia)
            if (!m_library.persist().isHistoryTombstoned(item))
                candidates.push_back(item);
    for (bool series : {false, true})
        if (const auto preview = vod.groups().vodPreview(kPreviewPool, series))
            candidates.insert(candidates.end(), preview->begin(), preview->end());
    appendFirst(candidates, vod.state().cache.items(), kDiscoveryCachePool);
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            if (item.kind == MediaKind::vod || item.kind == MediaKind::series)
                candidates.push_back(item);

    // The candidates are moved into the build, so they must not be used after this line.
    QCoro::Task<SimklMatchIndex> build = SimklMatchIndex::buildAsync(std::move(candidates));
    const SimklMatchIndex index = co_await build;
    if (gone(self) || m_library.isDisposed())
        co_return;
    // Visibility and the lock are asked at matching time, because either may have changed while
    // the lists were being fetched.
    const TmdbLocalDiscovery::AcceptFn accept = [this](const MediaItem &item) {
        if (!m_library.vod().index().isListedVodSourceVisible(item.sourceId))
            return false;
        return !(m_library.parentalLock && m_library.parentalLock->isItemHidden(item));
    };
    std::vector<MediaItem> trending =
        collapseHomeShelfItems(TmdbLocalDiscovery::matchHits(accept, lists.trending, index), kShelfLimit);
    std::vector<MediaItem> popular =
        collapseHomeShelfItems(TmdbLocalDiscovery::matchHits(accept, lists.popular, index), kShelfLimit);
    // The last test before storing. No await follows, so the shelves, the key and the mark change
    // together.
    if (!foreground())
        co_return;
    LibraryState &st = m_library.state();
    // The first load counts as a change even when both lists are empty, so listeners hear of it
    // once.
    const bool changed = !(m_discoveryLoaded && sameShelfIds(trending, *st.tmdbTrendingShelf) &&
                           sameShelfIds(popular, *st.tmdbPopularShelf));
    // Counted now because the vectors are moved into the shelves before the log line needs their
    // sizes.
    const qsizetype trendingCount = qsizetype(trending.size());
    const qsizetype popularCount = qsizetype(popular.size());
    st.tmdbTrendingShelf = makeSharedList<MediaItem>(std::move(trending));
    st.tmdbPopularShelf = makeSharedList<MediaItem>(std::move(popular));
    m_discoveryKey = key;
    m_discoveryLoaded = true;
    KivoLog::i(kShelfTag, QStringLiteral("tmdb-discovery trending=%1 popular=%2 hits=%3+%4")
                              .arg(trendingCount)
                              .arg(popularCount)
                              .arg(lists.trending.size())
                              .arg(lists.popular.size()));
    if (changed) {
        ++st.tmdbDiscoveryRevision;
        // The key and the mark are already stored, so a listener that reads a shelf in response
        // does not start another run.
        notifyAfterIdleUnlessDisposed();
    }
}

// ---- Catalogue browse inputs

QStringList LibraryHomeShelves::catalogItemExtraGenres(const MediaItem &item) const {
    const auto &cache = m_library.state().detailsCache;
    // Looks through the entries one after another, so the cost grows with the size of the cache.
    auto find = [&cache](const QString &key) -> const MediaDetails * {
        for (const auto &entry : cache)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    };
    // The details id is tried first, and the item's own id only when nothing is cached under it.
    const MediaDetails *details = find(item.detailsId.value_or(item.id));
    if (!details)
        details = find(item.id);
    return details ? details->genres : QStringList{};
}

QHash<qint64, int> LibraryHomeShelves::catalogPopularTmdbRank() const {
    const LibraryState &st = m_library.state();
    // The popular list is passed first and the trending list second; the ranks come from these two
    // shelves.
    return catalogPopularRankByTmdbId(*st.tmdbPopularShelf, *st.tmdbTrendingShelf);
}

std::int64_t LibraryHomeShelves::catalogBrowseStamp() const {
    const LibraryState &st = m_library.state();
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(m_library.historyRevision));
    // The address shows that the list was replaced. The revision and the length stand beside it
    // because a new list may be allocated where an old one was.
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(m_library.historyList.get())));
    h.addUInt64(sizeOf(m_library.historyList));
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(st.trackerStatuses.data())));
    h.addUInt64(st.trackerStatuses.size());
    h.addUInt64(std::uint64_t(st.tmdbDiscoveryRevision));
    h.addUInt64(catalogBrowsePrefs.stamp());
    // Clearing the top bit keeps the stamp from being negative once it is a signed number.
    return std::int64_t(h.value & 0x7fffffffffffffffULL);
}

const CatalogWatchedIndex &LibraryHomeShelves::catalogWatchedIndex() {
    const std::int64_t stamp = catalogBrowseStamp();
    // The index is rebuilt only when the stamp has moved. The returned reference is good until the
    // next rebuild, so callers should not keep it.
    if (!m_watchedIndex || m_watchedIndexStamp != stamp) {
        m_watchedIndex = std::make_unique<CatalogWatchedIndex>(
            m_library.historyList ? *m_library.historyList : std::vector<MediaItem>{},
            m_library.state().trackerStatuses);
        m_watchedIndexStamp = stamp;
    }
    return *m_watchedIndex;
}

std::vector<MediaItem> LibraryHomeShelves::applyCatalogBrowseItems(const std::vector<MediaItem> &items, int limit,
                                                                   const CatalogBrowsePrefs &prefs) {
    // The watched index is brought up to date first, and the reference is used only within this
    // call.
    const CatalogWatchedIndex &watched = catalogWatchedIndex();
    return applyCatalogBrowse(
        items, [this](const MediaItem &item) { return catalogItemExtraGenres(item); }, limit,
        catalogPopularTmdbRank(), prefs, watched);
}

QCoro::Task<> LibraryHomeShelves::saveMyListUiPrefs(MyListUiPrefs prefs) {
    // The store is held by the coroutine itself, so the save does not go through the provider
    // after it has started. An error reaches whoever awaits.
    LibraryStore store = m_library.store();
    co_await store.saveMyListUiPrefs(std::move(prefs));
}

} // namespace kivo
