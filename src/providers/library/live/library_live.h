// Owns the live channel lists, quality families, channel index, favourites,
// recents, pins, radio and the Xtream live category fills. Uses sources and persist.
#pragma once

#include "core/clock.h"
#include "core/json_read.h"
#include "models/live_listing.h"
#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_removal.h"
#include "providers/library_provider.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryLive;
struct ContentLocale;
struct EpgProgram;
struct ForYouShelf;
struct HomeShelfSnapshot;
struct IptvCategory;
struct IptvSource;
struct LiveChannelIndex;
struct LiveIngestPlan;
struct PlayerPeerChannels;
class Completion;

// Named arguments of a live channel page.
struct LivePageRequest {
    qint64 offset = 0;
    std::optional<QString> groupName;
    std::optional<QString> query;
    LiveListingSort sort = LiveListingSort::position;
    // One source, used when `sourceIds` is empty.
    std::optional<QString> sourceId;
    QStringList sourceIds;
    // Overrides `sort`.
    bool catchupFirst = false;
    bool catchupOnly = false;
};

// Named arguments of the For-you live shelves.
struct ForYouLiveRequest {
    bool includeLocaleSamples = true;
    // A language tag such as "fr-CA"; English when none.
    std::optional<QString> locale;
    int perShelf = 12;
    // Empty: every source.
    QStringList sourceIds;
};

// Which sources a live list may show: `singleId` alone when set, else the
// allowed ids; `matchesNothing` empties the list.
struct LiveSourceFilter {
    QStringList allowedIds;
    bool matchesNothing = false;
    std::optional<QString> singleId;
};

// The fields only the live part holds.
struct LibraryLiveState {
    // The visible live channels, the memory-mode channel index (with whether
    // its stored form was read) and the database-mode group memos; null or
    // empty: none yet.
    SharedList<MediaItem> liveChannelsCache;
    std::shared_ptr<const LiveChannelIndex> liveIndex;
    bool liveIndexLoadAttempted = false;
    std::optional<std::vector<LiveGroupCount>> liveGroupCountsCache;
    std::optional<QStringList> liveGroupNamesCache;
    // Per source, the generation of its live dump; per "source|category",
    // the generation the category was last filled in.
    QHash<QString, int> liveSourceGeneration;
    QHash<QString, int> liveGroupFilledGeneration;
    // The last visible-channels answer: the catalogue list, sources revision
    // and parental stamp it was computed for.
    SharedList<MediaItem> liveChannelsCacheSource;
    int liveChannelsCacheStamp = -1;
    std::optional<QString> liveChannelsCacheParentalKey;
    std::shared_ptr<const QHash<QString, MediaItem>> liveById;
    SharedList<MediaItem> liveByIdSource;
    std::optional<QHash<QString, QList<MediaItem>>> liveByGroupCache;
    int liveIndexRevision = 0;
    bool liveIndexRebuilding = false;
    // The fingerprint of the live list and guide names it was taken from.
    std::optional<QString> liveIndexFingerprintMemo;
    SharedList<MediaItem> liveIndexFingerprintSource;
    QHash<QString, QString> liveIndexFingerprintNames;
    std::optional<QHash<QString, QList<MediaItem>>> liveFamilyVariants;
    std::optional<QHash<QString, std::optional<QString>>> liveFamilyKeyById;
    std::optional<QHash<QString, QString>> liveFamilyIndexNames;
    QHash<QString, int> familyCatchupDays;
    QHash<QString, QList<MediaItem>> liveFamilyMembersCache;
    SharedList<MediaItem> liveFamilyMembersSource;
    QHash<QString, int> liveVariantCounts;
    // Quality choices of this run, by family key.
    StringMap sessionLiveQualities;
    // Category fills: paused prefetches, running loads and those the user started.
    QSet<QString> livePrefetchPausedSourceIds;
    QHash<QString, std::shared_ptr<Completion>> liveCategoryLoads;
    QSet<QString> userFacingLiveCategoryLoads;
    // A prefetch wrote a category; the revision is raised once when it ends.
    bool liveRevisionBumpPending = false;
    QSet<QString> liveCategoryLoadedIds;
    std::shared_ptr<Completion> xtreamLiveCategoryRowsLoad;
    bool liveCategoryPrefetchActive = false;
    // Keys and stamps of the database-mode group memos.
    std::optional<QString> liveGroupCountsKey;
    int liveGroupCountsStamp = -1;
    std::optional<QString> liveGroupNamesKey;
    int liveGroupNamesStamp = -1;
    // Where the last database page of each listing ended: the next page
    // continues from there instead of skipping rows.
    struct LivePageMark {
        qint64 nextOffset = 0;
        LivePageCursor cursor;
    };
    QHash<QString, LivePageMark> livePageCursors;
    // Newest request per live list slot.
    QHash<QString, quint64> liveRequestGenerations;
    // The fingerprint of the pinned channels and the revision a change raises.
    std::optional<std::uint64_t> livePinsFinger;
    int livePinsRevision = 0;
};

// Favourite, recent and pinned channels, radio stations and the For-you
// live shelves of a library; part of its live side.
class LibraryLivePins {
public:
    LibraryLivePins(LibraryProvider &library, LibraryLive &live) : m_library(library), m_live(live) {}
    LibraryLivePins(const LibraryLivePins &) = delete;
    LibraryLivePins &operator=(const LibraryLivePins &) = delete;

    // What airs now on a channel, from the guide; set by the holder.
    std::function<std::function<std::optional<EpgProgram>(const MediaItem &)>()> guideNowLookup;

    // ---- Favourite, recent and pinned live channels, radio stations
    // (library_live_favourites.cpp). Channel ids are stored as canonical pin
    // ids, so every quality variant of a family shares one entry.
    static constexpr int kRecentChannelCap = 40;
    static constexpr int kRecentLiveHomeRowCap = 12;
    // The pinned channels the source settings and the parental lock let through.
    QList<MediaItem> favoriteChannels() const;
    QList<MediaItem> recentChannels() const;
    QCoro::Task<> toggleFavoriteChannel(MediaItem channel);
    QCoro::Task<> toggleFavoriteCategory(IptvCategory category);
    // Also true when another variant of the channel's family is a favourite.
    bool isFavoriteChannel(const MediaItem &channel);
    bool isFavoriteCategory(const IptvCategory &category) const;
    // Live and catch-up items only: the channel's pin id goes first in the
    // recents, which keep 40.
    QCoro::Task<> recordChannelVisit(MediaItem item);
    // The pinned channels of the stored ids, from the live database or the
    // memory list; unknown ids stay stored. Without any live channel in
    // memory mode the pins stay as they are.
    QCoro::Task<> reloadPinnedLiveChannels();
    // Rewrites stored ids of known channels as canonical pin ids, once.
    QCoro::Task<> collapseLegacyLivePins();
    // The database listing of the item's family, or in memory mode the
    // variant it plays (a catch-up item by its live channel).
    QCoro::Task<MediaItem> canonicalLivePin(MediaItem item);
    QCoro::Task<QString> canonicalLivePinId(MediaItem item);
    // The first recent, else favourite, else listed channel, resolved.
    std::optional<MediaItem> preferredWatchLiveChannel();
    QCoro::Task<std::optional<MediaItem>> resolvePreferredWatchLiveChannel();
    // Recents then favourites, at most 12, one entry per played variant.
    QList<MediaItem> recentLiveHomeRow();
    // Local items that are audio only by tag, group or address, without
    // deleted history entries.
    QList<MediaItem> localRadioStations() const;
    // Names of the live categories that look like radio groups, once each.
    QStringList radioLiveGroupNames();
    // A local radio station, first in the local media; a blank name takes
    // its title from the address.
    QCoro::Task<> addLocalRadioStation(QString name, QString url, QString subtitle = QStringLiteral("Radio"));
    // The last non-empty path segment, decoded, else the host.
    static QString titleFromAudioUrl(const QString &url);
    // With no pinned channels yet, the recent pins start as the snapshot's
    // recent-live shelf.
    void seedLivePinsFromHomeSnapshot(const HomeShelfSnapshot &snapshot);
    // Records the fingerprint of the pinned channels; a change raises the
    // pins revision when `raise` is set.
    void rememberLivePinsFinger(bool raise);
    // Raised whenever the pinned channels changed.
    int revision() const;

    // ---- For-you live shelves and player peers (library_live_for_you.cpp).
    QCoro::Task<QList<ForYouShelf>> buildForYouLiveShelves(ForYouLiveRequest request);
    // Never holds the channel or another variant of it (same stream id and source).
    PlayerPeerChannels playerPeerChannelsFor(const MediaItem &channel);
    // In database mode the group's channels of the channel's own source.
    QCoro::Task<PlayerPeerChannels> playerPeerChannelsForAsync(MediaItem channel);

private:
    QList<MediaItem> visibleLivePins(const std::vector<MediaItem> &pins) const;
    std::optional<QString> recordedLiveFamilyKey(const MediaItem &channel) const;

    LibraryProvider &m_library;
    LibraryLive &m_live;
};

// The live channels of a library; lives and dies with its holder. The
// sources part writes a source's live rows into it as its SourceLiveRows.
class LibraryLive final : public SourceLiveRows, public SourceRemovalListener {
public:
    // Reloads the pinned channels when synced sections touch them.
    explicit LibraryLive(LibraryProvider &library);
    ~LibraryLive() override = default;
    LibraryLive(const LibraryLive &) = delete;
    LibraryLive &operator=(const LibraryLive &) = delete;

    LibraryLiveState &state() { return m_state; }
    const LibraryLiveState &state() const { return m_state; }
    LibraryLivePins &pins() { return m_pins; }
    const LibraryLivePins &pins() const { return m_pins; }

    // ---- Live channel index (library_live_index.cpp), memory mode only.
    static constexpr std::int64_t kBootstrapLiveIndexDelayMs = 400;
    static constexpr std::int64_t kSyncLiveIndexDelayMs = 1000;
    // What the index of the current live channels must have been built from.
    QString liveIndexFingerprint();
    // An index is applied and was built from the current channels.
    bool hasLiveIndex();
    // Applies the stored index once when it fits, else rebuilds after
    // `delayMs` unless an index became current or a rebuild started.
    QCoro::Task<> ensureLiveIndex(std::int64_t delayMs);
    // Builds the index on a worker, applies and stores it; a list that
    // changed meanwhile gets nothing. Failures keep the previous index.
    QCoro::Task<> rebuildLiveIndex();
    // The first `count` listed entries of a group (all groups for ""), each
    // the variant it plays, retitled.
    std::vector<MediaItem> indexedLivePage(const QString &groupName, int count);

    // ---- Live rows written by source syncs (library_live_rows.cpp).
    // Replaces a source's live rows from a packed plan, or with the given
    // items (none removes them); live lists then come from the database.
    QCoro::Task<> replaceLiveSourceFromPacked(LiveIngestPlan plan, QString sourceId);
    QCoro::Task<> replaceLiveSourceInDb(std::vector<MediaItem> items, QString sourceId);
    // Database mode from now on; the source's rows changed.
    void noteLiveSourceReplaced(const QString &sourceId, bool hasRows);

    // ---- Live sessions of media servers (library_live_media_server.cpp).
    // The Plex keep-alive of a live item: "stopped" (then the session is
    // closed), "paused" or "playing". Items that are not of a Plex source
    // send nothing; failures reach the caller.
    QCoro::Task<> pingPlexLiveSession(MediaItem item, bool paused, QString sessionKey, bool stopped = false);
    // Ends the live session a Plex, Jellyfin or Emby item opened, on the
    // server it was opened on; other items, and failures, are ignored.
    QCoro::Task<> closeMediaServerLiveSession(MediaItem item);

    // ---- Live categories of Xtream sources (library_live_fill.cpp).
    // Fills an Xtream source's live rows once the home reveal settled: the whole
    // dump through the sync worker, else category by category, skipping those
    // filled in the source's current live generation or held fresh in the
    // database; at most two loads at once, one while the user is busy. One run
    // per source (livePrefetchingSourceIds); it stops early while the shell is
    // not idle and waits in livePrefetchPausedSourceIds. A failed category is
    // journalled and left unfilled, for the next run or the screen that opens it.
    QCoro::Task<> prefetchXtreamLiveCategories(IptvSource source);
    // Queues the restart of the paused prefetches (low priority, 8 s after
    // the shell became idle).
    void resumeLiveCategoryPrefetchAfterFocus();
    // One live category from its Xtream panel into the live database; one
    // load per category, a user-facing call overtaking a background one.
    QCoro::Task<> loadLiveCategory(IptvCategory category, bool background = false);
    // Before a screen pages a category: fetches it when the database holds
    // none of its rows, refreshes a stale one in the background.
    QCoro::Task<> ensureLiveCategoryAvailable(IptvCategory category);
    // Fetches the live categories of enabled Xtream sources (in scope; all
    // when no id is given) that have none; one run at a time.
    QCoro::Task<> ensureXtreamLiveCategoryRows(std::optional<QSet<QString>> sourceIds = std::nullopt);
    // Makes sure a first live page can be shown: the Xtream category rows,
    // then, with still no channel, categories ranked by locale until one
    // yields channels. Does nothing until the parental lock has loaded.
    QCoro::Task<> ensureLiveListingsWarm(std::optional<QSet<QString>> sourceIds = std::nullopt);
    // Whether the live channels must be fetched again: true without channels,
    // else when the stored live dump is missing or more than a day old.
    QCoro::Task<bool> shouldNetworkRefreshLive(IptvSource source, std::int64_t channelCount);
    // Stops the running prefetches; they resume once the shell is idle.
    void pauseLivePrefetches(const QString &why);

    // ---- Live channel lists (library_live_list.cpp). Memory mode serves the
    // catalogue's live items; database mode (liveDbActive, one-way) serves one
    // listing row per quality family from the live channel database.
    // The visible live channels of the catalogue; empty in database mode.
    SharedList<MediaItem> liveChannels();
    // The live categories the parental lock lets through.
    QList<IptvCategory> liveCategories();
    // Memory mode: the channels of one group, or of all groups for none or "".
    std::vector<MediaItem> liveChannelsInGroup(const std::optional<QString> &groupName);
    LiveSourceFilter resolveLiveSourceFilter(const std::optional<QString> &sourceId,
                                             const QStringList &sourceIds) const;
    // Enabled sources the parental lock does not hide, in source order.
    QStringList liveAllowedSourceIds() const;
    // One page of retitled channels (may hold fewer than `limit`).
    QCoro::Task<std::vector<MediaItem>> pageLiveChannels(qint64 limit, LivePageRequest request = {});
    // A page drawn only from the groups that match the locale, best first.
    QCoro::Task<std::vector<MediaItem>> pageLocaleLiveChannels(qint64 limit, ContentLocale locale,
                                                               qint64 offset, std::optional<QString> query,
                                                               QStringList sourceIds);
    QCoro::Task<QStringList> liveGroupNames(QStringList sourceIds = {});
    QCoro::Task<std::vector<LiveGroupCount>> liveGroupCounts(QStringList sourceIds = {});
    // Runs `task` as the newest request of `slot`; none when a later request
    // of the same slot started before it answered.
    template <typename T> QCoro::Task<std::optional<T>> latestLiveAnswer(QString slot, QCoro::Task<T> task);
    // Legacy catalogue live items move into the database (none: only when it
    // already holds listings).
    QCoro::Task<> enableLiveDbFromChannels(std::vector<MediaItem> channels);
    QCoro::Task<> refreshLiveDbSourceIds();
    // The parental lock changed: every live memo and index is dropped.
    void invalidateParentalLiveCaches();
    // A removed source: its session quality choices go, the channel index
    // is read again and every live memo is dropped.
    void forgetSource(const QString &sourceId) override;

    // ---- The live rows of the sources part (library_live_rows.cpp).
    QCoro::Task<> replaceSourceLiveRows(std::vector<MediaItem> items, QString sourceId) override;
    QCoro::Task<> replaceSourceLiveRowsFromPlan(LiveIngestPlan plan, QString sourceId) override;
    QCoro::Task<bool> shouldRefreshSourceLive(IptvSource source, std::int64_t channelCount) override;
    QCoro::Task<> prefetchSourceLiveCategories(IptvSource source) override;
    QCoro::Task<> rebuildLiveIndexAfterSync() override;
    void keepSourceLiveDump(const QString &sourceId) override;
    void renewSourceLiveDump(const QString &sourceId) override;
    QCoro::Task<> reloadPinnedChannels() override;
    QCoro::Task<> refreshLiveSourceIds() override;
    void dropSourceListCaches() override;
    // A removed source: its saved quality choices go too, and are stored.
    SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) override;

    // ---- Live quality families (library_live_quality.cpp).
    // "<source>|name:<base>" or "<source>|epg:<guide id>"; none without a source or name.
    std::optional<QString> liveFamilyKey(const MediaItem &channel) const;
    // The guide's display name of a channel, or none.
    std::optional<QString> epgDisplayNameFor(const MediaItem &channel) const;
    // Best first; never empty (the channel alone when nothing else is known).
    std::vector<MediaItem> qualityVariantsFor(const MediaItem &channel);
    QCoro::Task<std::vector<MediaItem>> qualityVariantsForAsync(MediaItem channel);
    // The variant to play: session choice, saved choice, then the best one
    // the display can show.
    MediaItem resolveLiveChannel(const MediaItem &channel);
    QCoro::Task<MediaItem> resolveLiveChannelAsync(MediaItem channel);
    // One retitled entry per family; replaces the variant counts.
    std::vector<MediaItem> collapseLiveQualities(const std::vector<MediaItem> &channels);
    QString officialLiveTitle(const MediaItem &channel);
    int liveVariantCount(const MediaItem &channel) const;
    QCoro::Task<> setPreferredLiveQuality(MediaItem variant);
    bool hasPreferredLiveQuality(const MediaItem &channel) const;
    QCoro::Task<> setSessionLiveQuality(MediaItem variant);
    QCoro::Task<> setLiveQualityMode(LiveQualityMode mode);
    QCoro::Task<> setLiveScrubMode(LiveScrubMode mode);
    // The channel whose title a live or catch-up item shows.
    MediaItem resolvedLiveForDisplay(const MediaItem &item);
    // After the home reveal: rebuilds the stored family keys when their logic changed.
    QCoro::Task<> reindexLiveFamiliesAfterReveal();
    // The largest catch-up days known for the channel's family, else its own.
    int liveFamilyCatchupDays(const MediaItem &channel) const;
    void rememberFamilyCatchupFromVariants(const std::vector<MediaItem> &variants);
    void rememberFamilyCatchupDays(const QString &channelId, std::int64_t days);
    // The channel itself when it has catch-up and a stream id, else its
    // family's catch-up sibling.
    std::optional<MediaItem> resolveCatchupChannel(const MediaItem &channel);
    bool liveSupportsCatchup(const MediaItem &channel);
    // Whether the view shows 4K; set by the app shell (false when unset).
    std::function<bool()> displaySupportsUhd;

private:
    QCoro::Task<> loadLiveCategoryBody(IptvSource source, IptvCategory category, QString key,
                                       bool background);
    QCoro::Task<> ensureXtreamLiveCategoryRowsBody(std::optional<QSet<QString>> sourceIds);
    const IptvSource *xtreamSourceForCategory(const IptvCategory &category) const;
    // The whole live dump through the sync worker: true when merged or found
    // unchanged, false when it yielded nothing or failed.
    QCoro::Task<bool> tryMergeXtreamLiveDump(IptvSource source, std::vector<IptvCategory> liveCategories);
    QCoro::Task<> reloadPinnedAfterLiveChange();
    // Live index. False when the maps were left unset because the list
    // changed while they were built.
    QCoro::Task<bool> applyLiveIndex(std::shared_ptr<const LiveChannelIndex> index);
    std::optional<MediaItem> presentIndexedLive(const QString &id);
    std::shared_ptr<const QHash<QString, MediaItem>> liveChannelsById();

    LibraryProvider &m_library;
    LibraryLiveState m_state;
    LibraryLivePins m_pins;
};

template <typename T>
QCoro::Task<std::optional<T>> LibraryLive::latestLiveAnswer(QString slot, QCoro::Task<T> task) {
    const quint64 generation = ++m_state.liveRequestGenerations[slot];
    QPointer<LibraryProvider> self(&m_library);
    T value = co_await std::move(task);
    if (!self || m_library.isDisposed() || m_state.liveRequestGenerations.value(slot) != generation)
        co_return std::nullopt;
    co_return std::optional<T>(std::move(value));
}

} // namespace kivo
