// The holder's sides the sources part uses: its lists, notifications, sync
// activity and read-only facts, each behind the interface the sources part
// owns. Owned by the holder; forwards to it.
#pragma once

#include "providers/library/sources/library_sources_context.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

namespace kivo {

// A forward declaration is enough because the class holds just a reference; the full type is
// needed in the .cpp, where members are reached.
class LibraryProvider;

// One object implements the four interfaces, so they look at the same library and cannot drift
// apart. A method added to one of them as pure virtual has to be forwarded here before this class
// can be created again.
class LibrarySourcesHost final : public SourceLibraryLists,
                                 public SourceNotices,
                                 public SourceSyncActivity,
                                 public SourceLibraryFacts {
public:
    // Binds the reference and reads nothing from it, so the host can be built while the library is
    // still under construction. The library must outlive the host.
    explicit LibrarySourcesHost(LibraryProvider &library) : m_library(library) {}
    // Copying is off because the object stands for one library and is passed around by its
    // interfaces, not by value.
    LibrarySourcesHost(const LibrarySourcesHost &) = delete;
    LibrarySourcesHost &operator=(const LibrarySourcesHost &) = delete;

    // Passes the same object four times, once for each interface; the conversion to the base picks
    // the view that is used. The host has to stay in place for as long as those views are in use.
    SourceHolder holder() { return SourceHolder{*this, *this, *this, *this}; }

    // Lists.
    SharedList<MediaItem> &catalog() override;
    SharedList<IptvCategory> &categories() override;
    SharedList<MediaItem> &history() override;
    SharedList<MediaItem> &watchlist() override;
    SharedList<MediaItem> &localMedia() override;
    QStringList &favoriteChannelIds() override;
    QStringList &recentChannelIds() override;
    SharedList<MediaItem> &favoriteChannelItems() override;
    SharedList<MediaItem> &recentChannelItems() override;
    SharedList<MediaItem> &continueWatchingCache() override;
    // Must be reset to -1 whenever the cache above is dropped.
    std::int64_t &continueWatchingHash() override;
    QList<QPair<QString, MediaDetails>> &detailsCache() override;
    QList<QPair<QString, MediaSegmentBundle>> &segmentCache() override;
    // This and the next are the read-only members of the group; the others can be written through.
    const QHash<QString, QString> &epgChannelNames() const override;
    const StringMap &preferredLiveQualities() const override;
    int &historyRevision() override;
    int &localMediaRevision() override;
    int &sourceVisibilityRevision() override;
    int &sourceAppearanceRevision() override;

    // Notices.
    void notifyListeners() override;
    void notifyListenersAfterIdle() override;
    void notifyPierceQuiet() override;
    bool uiQuiet() const override;
    void enterQuiet() override;
    void leaveQuiet() override;
    void oweNotifyAfterThaw() override;
    // A default argument is taken from the static type of the call, so the value here should match
    // the one in the interface. Otherwise the same call would mean different things through the
    // two types.
    void noteSyncableChange(bool urgent = false) override;
    void schedulePersist(PersistTarget target) override;
    void invalidateHomeShelfCaches() override;
    void pruneHomeShelfSnapshotToVisibleSources() override;
    void noteCatalogGrew(const QString &reason) override;
    void noteMediaServerAdded(const IptvSource &source) override;

    // Sync activity.
    QSet<QString> &syncingSourceIds() override;
    QSet<QString> &deepSyncingSourceIds() override;
    QSet<QString> &vodPrefetchingSourceIds() override;
    QSet<QString> &livePrefetchingSourceIds() override;
    QSet<QString> &epgLoadingSourceIds() override;
    QSet<QString> &liveSourceIds() override;
    bool &liveDbActive() override;
    int &liveDbRevision() override;
    std::optional<QString> &syncStatusMessage() override;
    int &syncStatusRevision() override;
    std::optional<QString> &error() override;
    QString &debugSyncPhase() override;
    // By value, because the library's own setter does more than set the flag: it also resumes
    // prefetch when playback ends.
    bool playbackActive() const override;
    bool &vodGroupIndexAbort() override;
    bool &postHydrateIndexesPending() override;

    // Facts.
    bool tvLayout() const override;
    std::optional<QString> catalogLocaleParam() const override;
    AppLocalizations uiL10n() const override;
    const ParentalLockProvider *parentalLock() const override;
    ProfilePlaybackSettings &playbackSettings() const override;
    ConnectivityProbe *connectivityProbe() const override;
    // Takes a function that makes the task, not a running task, so the library decides when the
    // work begins.
    QCoro::Task<QString> runUserFacing(std::function<QCoro::Task<QString>()> action) override;

private:
    LibraryProvider &m_library;
};

} // namespace kivo
