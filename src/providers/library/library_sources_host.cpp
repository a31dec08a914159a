/*
 * Gives the sources part access to the library's data and services through narrow interfaces,
 * without handing it the library itself. Calls are passed straight on, some to members of the
 * library, some to its state object and others to its persist, home, tracker and locale parts.
 * Mutable lists, sets and counters come back by reference, so a write lands in the library itself.
 * Such a write does not notify, save or raise a revision; the caller has to do that with the
 * matching calls. The adapter keeps no data of its own, so it has nothing to bring up to date.
 */
#include "providers/library/library_sources_host.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_locale.h"
#include "providers/library/library_state.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/trackers/library_tracker_plex_watchlist.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"
#include "services/parental/parental_lock_provider.h"
#include "services/trackers/tracker_log.h"

namespace kivo {

// The reference is to the library's own shared list. Assigning a new list to it replaces the one
// that the rest of the library reads.
SharedList<MediaItem> &LibrarySourcesHost::catalog() {
    return m_library.catalog;
}
SharedList<IptvCategory> &LibrarySourcesHost::categories() {
    return m_library.categories;
}
// Refers to historyList in the library; the interface uses the shorter name.
SharedList<MediaItem> &LibrarySourcesHost::history() {
    return m_library.historyList;
}
SharedList<MediaItem> &LibrarySourcesHost::watchlist() {
    return m_library.watchlist;
}
SharedList<MediaItem> &LibrarySourcesHost::localMedia() {
    return m_library.localMedia;
}
QStringList &LibrarySourcesHost::favoriteChannelIds() {
    return m_library.favoriteChannelIds;
}
QStringList &LibrarySourcesHost::recentChannelIds() {
    return m_library.recentChannelIds;
}
// This list and the next are kept in the state object, while the matching id lists are direct
// members of the library. A change to the pinned channels has to keep both places in step.
SharedList<MediaItem> &LibrarySourcesHost::favoriteChannelItems() {
    return m_library.state().favoriteChannelItems;
}
SharedList<MediaItem> &LibrarySourcesHost::recentChannelItems() {
    return m_library.state().recentChannelItems;
}
// Goes with the hash below. Resetting the cache without setting the hash to -1 would leave a mark
// for data that is no longer there.
SharedList<MediaItem> &LibrarySourcesHost::continueWatchingCache() {
    return m_library.state().continueWatchingCache;
}
std::int64_t &LibrarySourcesHost::continueWatchingHash() {
    return m_library.state().continueWatchingHash;
}
// A list of key and value pairs, not a hash, so entries keep their order and a lookup by key has
// to scan.
QList<QPair<QString, MediaDetails>> &LibrarySourcesHost::detailsCache() {
    return m_library.state().detailsCache;
}
QList<QPair<QString, MediaSegmentBundle>> &LibrarySourcesHost::segmentCache() {
    return m_library.state().segmentCache;
}
// Const, so the sources part can read the names but not change them through here.
const QHash<QString, QString> &LibrarySourcesHost::epgChannelNames() const {
    return m_library.state().epgChannelNames;
}
const StringMap &LibrarySourcesHost::preferredLiveQualities() const {
    return m_library.state().preferredLiveQualities;
}
// The revisions are plain counters handed out for writing. Whoever changes the matching data
// raises the counter, since nothing here does it.
int &LibrarySourcesHost::historyRevision() {
    return m_library.historyRevision;
}
int &LibrarySourcesHost::localMediaRevision() {
    return m_library.localMediaRevision;
}
int &LibrarySourcesHost::sourceVisibilityRevision() {
    return m_library.sourceVisibilityRevision;
}
int &LibrarySourcesHost::sourceAppearanceRevision() {
    return m_library.sourceAppearanceRevision;
}

void LibrarySourcesHost::notifyListeners() {
    m_library.notifyListeners();
}
void LibrarySourcesHost::notifyListenersAfterIdle() {
    m_library.notifyListenersAfterIdle();
}
void LibrarySourcesHost::notifyPierceQuiet() {
    m_library.notifyPierceQuiet();
}
bool LibrarySourcesHost::uiQuiet() const {
    return m_library.uiQuiet();
}
void LibrarySourcesHost::enterQuiet() {
    m_library.enterQuiet();
}
void LibrarySourcesHost::leaveQuiet() {
    m_library.leaveQuiet();
}
void LibrarySourcesHost::oweNotifyAfterThaw() {
    m_library.oweNotifyAfterThaw();
}
void LibrarySourcesHost::noteSyncableChange(bool urgent) {
    m_library.noteSyncableChange(urgent);
}
// Names the part to be saved and leaves the writing to the persist part; it returns no task, so
// the caller cannot wait for the write.
void LibrarySourcesHost::schedulePersist(PersistTarget target) {
    m_library.persist().schedulePersist(target);
}
// Goes to the home part, as does the prune below it, and not to the library's own method of the
// same name.
void LibrarySourcesHost::invalidateHomeShelfCaches() {
    m_library.home().invalidateHomeShelfCaches();
}
void LibrarySourcesHost::pruneHomeShelfSnapshotToVisibleSources() {
    m_library.home().pruneHomeShelfSnapshotToVisibleSources();
}

void LibrarySourcesHost::noteCatalogGrew(const QString &reason) {
    m_library.trackers().scheduleRelinkOnCatalogGrowth(reason);
}

// Does nothing for other source types. The sync is detached, so adding a source does not wait for
// the tracker.
void LibrarySourcesHost::noteMediaServerAdded(const IptvSource &source) {
    // A Plex source may lend the token of the account's watchlist.
    if (source.type == IptvSourceType::plex)
        detach(m_library.trackers().plexWatchlist().syncWatchlist(true), TrackerLog::kTag);
}

// The id sets that follow are the library's live ones, so an id inserted by a sync has to be
// removed again when that work ends.
QSet<QString> &LibrarySourcesHost::syncingSourceIds() {
    return m_library.syncingSourceIds;
}
QSet<QString> &LibrarySourcesHost::deepSyncingSourceIds() {
    return m_library.deepSyncingSourceIds;
}
QSet<QString> &LibrarySourcesHost::vodPrefetchingSourceIds() {
    return m_library.vodPrefetchingSourceIds;
}
QSet<QString> &LibrarySourcesHost::livePrefetchingSourceIds() {
    return m_library.livePrefetchingSourceIds;
}
QSet<QString> &LibrarySourcesHost::epgLoadingSourceIds() {
    return m_library.epgLoadingSourceIds;
}
QSet<QString> &LibrarySourcesHost::liveSourceIds() {
    return m_library.liveSourceIds;
}
bool &LibrarySourcesHost::liveDbActive() {
    return m_library.liveDbActive;
}
int &LibrarySourcesHost::liveDbRevision() {
    return m_library.liveDbRevision;
}
// An empty optional means no message. The revision below is separate and does not move when the
// text is assigned.
std::optional<QString> &LibrarySourcesHost::syncStatusMessage() {
    return m_library.syncStatusMessage;
}
int &LibrarySourcesHost::syncStatusRevision() {
    return m_library.syncStatusRevision;
}
std::optional<QString> &LibrarySourcesHost::error() {
    return m_library.error;
}
QString &LibrarySourcesHost::debugSyncPhase() {
    return m_library.debugSyncPhase;
}
// Returned by value, unlike the flags below: the sources part may read it but not set it.
bool LibrarySourcesHost::playbackActive() const {
    return m_library.playbackActive;
}
bool &LibrarySourcesHost::vodGroupIndexAbort() {
    return m_library.state().vodGroupIndexAbort;
}
bool &LibrarySourcesHost::postHydrateIndexesPending() {
    return m_library.state().postHydrateIndexesPending;
}

bool LibrarySourcesHost::tvLayout() const {
    return m_library.tvLayout();
}
std::optional<QString> LibrarySourcesHost::catalogLocaleParam() const {
    return m_library.locale().catalogLocaleParam();
}
AppLocalizations LibrarySourcesHost::uiL10n() const {
    return m_library.locale().uiL10n();
}
// Can be null, so callers must test it. The lock is lent, not handed over.
const ParentalLockProvider *LibrarySourcesHost::parentalLock() const {
    return m_library.parentalLock.data();
}
// A const method can return a mutable reference here because constness does not reach through the
// m_library reference.
ProfilePlaybackSettings &LibrarySourcesHost::playbackSettings() const {
    return m_library.playbackSettings();
}
ConnectivityProbe *LibrarySourcesHost::connectivityProbe() const {
    return m_library.connectivityProbe();
}
// Not a coroutine itself: it moves the action on and returns the library's task, so no frame of
// this adapter has to stay alive while that task is suspended.
QCoro::Task<QString> LibrarySourcesHost::runUserFacing(std::function<QCoro::Task<QString>()> action) {
    return m_library.runUserFacing(std::move(action));
}

} // namespace kivo
