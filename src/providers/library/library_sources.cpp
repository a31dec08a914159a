// The library's sources: the feature summary line and the agent trigger's
// way into the source sync.
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "models/iptv_source.h"
#include "providers/library/library_state.h"
#include "services/diagnostics/kivo_log.h"
#include "services/library/agent_sync_trigger.h"
#include "services/library/sources_feature_summary.h"
#include "services/parental/parental_lock_provider.h"

namespace kivo {

namespace {

// Takes its arguments by value because they must outlive the caller's frame while the sync is
// suspended. A missing or disposed library ends quietly, whereas a library without a hook throws
// an error meant for the user.
QCoro::Task<> syncThroughHook(QPointer<LibraryProvider> self, QString sourceId, SourceSyncOptions options) {
    if (!self || self->isDisposed())
        co_return;
    if (!self->syncSourceHook)
        throw UserFacingError(QStringLiteral("Source sync is not available"));
    auto sync = self->syncSourceHook; // the hook may be replaced while it runs
    co_await sync(std::move(sourceId), std::move(options));
}

} // namespace

// Logs a line when the summary text differs from the last one logged; the reason bootstrap logs it
// regardless. An exception on the way is swallowed, so that a diagnostic line cannot break the
// action that asked for it.
void LibraryProvider::logSourcesFeatureSummary(const QString &reason) {
    try {
        SourcesFeatureInputs in;
        in.sources = *sources().list();
        in.proxy = proxySettings;
        const LibraryState &s = *m_state;
        in.simkl = s.simklCredentials.isAuthenticated();
        in.trakt = s.traktCredentials.isAuthenticated();
        in.serializd = s.serializdCredentials.isAuthenticated();
        in.betaseries = s.betaseriesCredentials.isAuthenticated();
        // Either sign is enough: a recorded import time or a watchlist that has entries.
        in.letterboxd = s.letterboxdLastImportAt.has_value() || !s.letterboxdWatchlist.empty();
        in.tmdb = !s.tmdbCredentials.apiKey.trimmed().isEmpty();
        // Before the lock has loaded its PIN state is not known, so the field keeps its default.
        if (parentalLock && parentalLock->loaded())
            in.parentalPin = parentalLock->hasPin();
        const QString summary = buildSourcesFeatureSummary(in, DateTime::nowUtc(*m_clock));
        if (reason != QLatin1String("bootstrap") && m_lastFeatureSummary == summary)
            return;
        m_lastFeatureSummary = summary;
        KivoLog::i(QStringLiteral("sources"),
                   QStringLiteral("summary reason=") + reason + QLatin1Char(' ') + summary);
    } catch (...) {
    }
}

// Repeated calls do nothing once a trigger exists. Both callbacks hold a guarded pointer instead
// of this, so a call that arrives after the library is gone gets a null list or a task that ends
// at once.
void LibraryProvider::startAgentSyncTrigger() {
    if (m_agentSyncTrigger || m_disposed)
        return;
    QPointer<LibraryProvider> self(this);
    m_agentSyncTrigger = std::make_unique<AgentSyncTrigger>(
        [self]() -> std::shared_ptr<const std::vector<IptvSource>> {
            return self ? self->sources().list() : nullptr;
        },
        [self](QString id, bool refreshVod, bool blockUi, QString reason) {
            SourceSyncOptions options;
            options.refreshVod = refreshVod;
            options.blockUi = blockUi;
            options.reason = std::move(reason);
            return syncThroughHook(self, std::move(id), std::move(options));
        },
        *m_clock);
    // Started after the member is set, so a nested call during start() meets the guard above.
    m_agentSyncTrigger->start();
}

// ---- Home-shelf caches and source visibility

void LibraryProvider::invalidateHomeShelfCaches() {
    // Each cache is dropped together with its hash. The value -1 goes with an empty cache; leaving
    // an old hash behind could make the missing data look current.
    LibraryState &st = *m_state;
    st.recommendationsCache.reset();
    st.recommendationsCacheHash = -1;
    st.catalogGroupBucketsCache.reset();
    st.catalogGroupBucketsHash = -1;
    st.continueWatchingCache.reset();
    st.continueWatchingHash = -1;
    st.vodPreviewMoviesCache.reset();
    st.vodPreviewMoviesHash = -1;
    st.vodPreviewSeriesCache.reset();
    st.vodPreviewSeriesHash = -1;
    // The two category lists have no hash of their own here; the single stamp below is reset with
    // them.
    st.vodCategoriesCache.reset();
    st.seriesCategoriesCache.reset();
    st.onDemandCategoriesStamp = -1;
}

void LibraryProvider::pruneHomeShelfSnapshotToVisibleSources() {
    m_home->pruneHomeShelfSnapshotToVisibleSources();
}

int LibraryProvider::homeShelfSnapshotRevisionValue() const {
    return m_home->homeShelfSnapshotRevision();
}

// The result points into the current source list and is not owned by the caller. Use it at once
// and do not keep it across a suspension or a change of the list. Null means that there is no list
// or no such id.
const IptvSource *LibraryProvider::sourceById(const QString &sourceId) const {
    if (!sources().list())
        return nullptr;
    for (const IptvSource &s : *sources().list())
        if (s.id == sourceId)
            return &s;
    return nullptr;
}

// An id that is not in the list counts as visible, unless the parental lock hides it. The lock is
// asked first and wins over the enabled flag.
bool LibraryProvider::isSourceContentVisible(const QString &sourceId) const {
    if (parentalLock && parentalLock->isSourceIdHidden(sourceId))
        return false;
    const IptvSource *source = sourceById(sourceId);
    return !source || source->enabled;
}

// Stricter than the check it builds on. For an id missing from the list, that check says visible,
// but this one agrees only while m_sourcesKnown is false; once it is true, the same id is refused.
bool LibraryProvider::isListedVodSourceVisible(const QString &sourceId) const {
    if (!isSourceContentVisible(sourceId))
        return false;
    const IptvSource *source = sourceById(sourceId);
    if (source)
        return source->vodEnabled;
    return !m_sourcesKnown;
}

} // namespace kivo
