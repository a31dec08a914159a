// Owns the merged guide (feeds, reloads, ingest, queries), programme
// reminders, catch-up items and the guide caches dropped on memory pressure.
// Uses live and sources.
#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "models/epg_program.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_removal.h"
#include "services/iptv/epg_parser.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Completion;
class EpgLookupIndex;
class LibraryProvider;
struct IptvSource;
struct LiveOnNowEntry;
struct MediaItem;
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

// One guide feed as last downloaded, with its validators; a feed read from a
// local file holds only the bytes. Replaced whole on every change.
struct EpgHttpCacheEntry {
    QByteArray body;
    std::optional<QString> contentEncoding;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
};

// The fields only the guide part holds; a null list or index means none.
struct LibraryGuideState {
    // Guide reloads a source sync owes once its on-demand titles are in, by
    // source, with their reason.
    QHash<QString, QString> pendingEpgAfterVod;
    // The guide database serves the merged guide (else memory mode).
    bool epgDbActive = false;
    // The guide revision and channel list the shared on-now answer was built from.
    int onNowCacheEpgRevision = -1;
    SharedList<MediaItem> onNowCacheChannels;
    // Raised when a guide feed fails or recovers.
    int epgFeedFailureRevision = 0;
    // The merged guide in memory mode; replaced whole, never changed in place.
    SharedList<EpgProgram> epgPrograms = std::make_shared<const std::vector<EpgProgram>>();
    // Per-channel guides of the channel's own source, and the keys loading.
    QHash<QString, QList<EpgProgram>> guideByChannel;
    QSet<QString> guideLoadingIds;
    int epgDbProgramCount = 0;
    QSet<QString> epgLoadedFeedUrls;
    // Guide programmes cached per channel from the guide database, their use
    // order, and the windows loading.
    QHash<QString, QList<EpgProgram>> xmltvGuideCache;
    QStringList xmltvGuideCacheOrder;
    QSet<QString> xmltvGuidePrefetchIds;
    // The memory mode's lookup index and the guide it was built from.
    std::shared_ptr<const EpgLookupIndex> epgLookupIndex;
    SharedList<EpgProgram> epgLookupIndexPrograms;
    std::optional<QHash<QString, QString>> epgLookupIndexNames;
    QHash<QString, EpgHttpCacheEntry> epgHttpCache;
    QHash<QString, EpgParseResult> epgParseCache;
    QSet<QString> epgDbFeedUrls;
    // Feed address to why its last load failed.
    QHash<QString, QString> epgFeedFailures;
    Clock::Timer epgReloadDebounce;
    std::shared_ptr<Completion> epgReloadCompleter;
    QString epgReloadReason = QStringLiteral("unspecified");
    // The pending reload's scope: every feed, or the feeds of these sources.
    bool epgReloadEveryFeed = false;
    QSet<QString> epgReloadSourceIds;
    std::shared_ptr<Completion> epgReloadFuture;
    // Programme reminders, newest first.
    std::vector<EpgReminder> epgReminders;
};

// What guide revisions wrote: channel guides by channel key, guide database
// windows by guide channel id, or everything.
struct GuideWrites {
    bool everything = false;
    QSet<QString> channelKeys;
    QSet<QString> guideIds;
    bool isEmpty() const { return !everything && channelKeys.isEmpty() && guideIds.isEmpty(); }
    void add(const GuideWrites &other);
};

// The guide of a library; lives and dies with its holder.
class LibraryGuide : public SourceGuideHooks, public SourceRemovalListener {
public:
    explicit LibraryGuide(LibraryProvider &library);
    ~LibraryGuide() override;
    LibraryGuide(const LibraryGuide &) = delete;
    LibraryGuide &operator=(const LibraryGuide &) = delete;

    LibraryGuideState &state() { return m_state; }
    const LibraryGuideState &state() const { return m_state; }
    bool epgDbActive() const { return m_state.epgDbActive; }
    int epgFeedFailureRevision() const { return m_state.epgFeedFailureRevision; }

    // ---- Merged guide: feeds, download, reload and ingest
    // (library_epg_feeds.cpp, library_epg_reload.cpp).
    // The in-process road holds a feed whole: the same cap as the sync worker's stream.
    static constexpr qint64 kMaxEpgFeedBytes = EpgParseLimits::kMaxInputBytes;
    static constexpr std::int64_t kEpgReloadDebounceMs = 750;
    // One feed as downloaded or read; `notModified` when the bytes are the
    // cached bytes of a feed that did not change.
    struct FetchedEpgFeed {
        QByteArray bytes;
        std::optional<QString> contentEncoding;
        bool notModified = false;
    };
    // The guide address field of a source as the merged guide reads it.
    std::optional<QString> resolvedEpgUrlFor(const IptvSource &source) const;
    bool sourceContributesMergedXmltv(const IptvSource &source) const override;
    // Every feed of the merged guide in source order, without repeats; with
    // a scope, only the feeds of those sources.
    QStringList collectMergedEpgUrls(const EpgReloadScope &scope = std::nullopt) const override;
    // A local file that exists, or a web address answering HEAD (or, where
    // HEAD is refused, a ranged GET) below 400.
    QCoro::Task<bool> epgUrlLooksReachable(QString url);
    // One feed through the per-address cache; nothing on any failure.
    QCoro::Task<std::optional<FetchedEpgFeed>> loadEpgBytes(QString url);
    // Whole-body equality.
    static bool epgBytesLikelySame(const QByteArray &a, const QByteArray &b);
    bool epgHasAppliedPrograms() const override;
    QSet<QString> epgWarmFeedUrls() const override;
    bool epgFeedIsWarm(const QString &url) const;
    // Records how a feed's last download or read went: why it failed
    // (redacted), or none once it gave a guide.
    void noteEpgFeedOutcome(const QString &url, const std::optional<QString> &failure);
    // Why a feed of the source last failed; none when they all loaded.
    std::optional<QString> epgFeedFailureFor(const QString &sourceId) const;
    void bumpEpgRevision();
    // Marks the source's guide reload and runs the debounced reload of that
    // source's feeds.
    void scheduleEpgReloadForSource(const QString &sourceId, const QString &reason) override;
    // Calls within the debounce join one run with the last reason and the
    // union of their scopes; all of them see its outcome. The merged guide
    // keeps every wanted feed; only the feeds in scope are downloaded again
    // (others are kept as stored, and a missing one waits for its source).
    QCoro::Task<> reloadMergedXmltvEpg(QString reason = QStringLiteral("unspecified"),
                                       EpgReloadScope scope = std::nullopt) override;
    QCoro::Task<> reloadMergedXmltvEpgNow(QString reason, EpgReloadScope scope = std::nullopt);
    // The database road, else the memory road. `fetched`: the feeds that may
    // be downloaded; none: all of them.
    using EpgFetchSet = std::optional<QSet<QString>>;
    QCoro::Task<> loadEpgUrls(QStringList urls, QString reason, EpgFetchSet fetched = std::nullopt);
    QCoro::Task<> loadEpgUrlsIntoDb(QStringList urls, QString reason, EpgFetchSet fetched);
    QCoro::Task<> loadEpgUrlsIntoDbInProcess(QStringList urls, QString reason, EpgFetchSet fetched);
    QCoro::Task<> loadEpgUrlsIntoDbViaSyncEngine(QStringList urls, QString reason, EpgFetchSet fetched);
    QCoro::Task<> loadEpgUrlsIntoMemory(QStringList urls, QString reason, EpgFetchSet fetched);
    QCoro::Task<> refreshEpgDbUiState(QSet<QString> feeds);
    // At start-up, when the guide database holds programmes.
    QCoro::Task<> enableEpgDb();
    // Runs the guide reload a manual sync owed until its VOD prefetch ended.
    void flushPendingEpgAfterVod(const QString &sourceId) override;
    void deferEpgReloadUntilAfterVod(const QString &sourceId, const QString &reason) override;
    // A removed source: the programmes held per channel are dropped until
    // the next reload.
    SourceRemovalWrites dropRemovedSource(const SourceRemoval &removal) override;
    void setEpgReloadProgress(const QString &text);
    void restoreSourceSyncStatusAfterEpg(const QString &sourceId);
    // Warms the guides of the first 24 favourite and recent channels.
    QCoro::Task<> prefetchPinnedXmltvGuides();
    // The guide address of an Xtream panel source: its own, else the first of
    // the panel's guide addresses that answers, else `fallback`
    // (library_epg_xtream.cpp).
    QCoro::Task<std::optional<QString>> resolveXtreamEpgUrl(IptvSource source,
                                                            std::optional<QString> fallback) override;

    // ---- Guide queries (library_epg_queries.cpp). Synchronous reads of
    // memory; in database mode a query that misses the window cache answers
    // what it has and loads the window in the background, raising
    // epgRevision when it lands. Every query is empty for a channel whose
    // source has its guide switched off.
    static constexpr int kGuideWindowCacheCap = 96;
    static constexpr int kGuideWindowLoadsMax = 8;
    bool isEpgEnabledForChannel(const MediaItem &channel) const;
    // The channel's own guide: the merged guide when it has programmes for
    // it, else the short guide of its Xtream panel. Stored per channel key,
    // empty answers too; one fetch per key at a time.
    QCoro::Task<QList<EpgProgram>> fetchChannelGuide(MediaItem channel, bool notify = true);
    // At most `concurrency` fetches at once; listeners notified once at the end.
    QCoro::Task<> fetchChannelGuides(QList<MediaItem> channels, int concurrency);
    // Programmes overlapping [from, to]; by default from the catch-up reach
    // (7 days without catch-up) back to 24 hours ahead.
    QList<EpgProgram> guideFor(const MediaItem &channel, std::optional<DateTime> from = std::nullopt,
                               std::optional<DateTime> to = std::nullopt);
    std::optional<EpgProgram> programAt(const MediaItem &channel, std::optional<DateTime> at = std::nullopt);
    std::function<std::optional<EpgProgram>(const MediaItem &)> nowPlayingFor();
    std::optional<EpgProgram> nextProgramFor(const MediaItem &channel,
                                             std::optional<DateTime> at = std::nullopt);
    std::optional<EpgProgram> previousProgramFor(const MediaItem &channel);
    // Up to `before` programmes before the one airing at `at` and `after` after it.
    QList<EpgProgram> nearbyPrograms(const MediaItem &channel, int after, int before,
                                     std::optional<DateTime> at = std::nullopt);
    // Pinned channels first, then listed channels with a guide, one per family.
    std::vector<LiveOnNowEntry> onNowChannels(int limit);
    bool isGuideLoading(const MediaItem &channel) const;
    // What the revisions after `revision` up to the current one wrote; none
    // when one of them cannot say (a whole guide replaced, a revision raised
    // elsewhere, or one too old to be kept).
    static constexpr int kGuideWriteLogCap = 256;
    std::optional<GuideWrites> guideWritesSince(int revision) const;
    // True when the writes may have changed what guideFor answers for the channel.
    bool guideWritesTouch(const GuideWrites &writes, const MediaItem &channel) const;
    // Raises epgRevision for the guide writes noted since the last one.
    void raiseRevisionForNotedWrites();
    // Stream id, else item id.
    static QString guideChannelKey(const MediaItem &channel);
    QList<EpgProgram> xmltvProgrammesFor(const MediaItem &channel);
    std::optional<QString> resolveXmltvChannelId(const MediaItem &channel) const;
    QCoro::Task<QList<EpgProgram>> ensureXmltvGuide(MediaItem channel);
    void scheduleXmltvGuidePrefetch(const MediaItem &channel);
    // Keeps the newest 96 guide channels.
    void rememberXmltvGuide(const QString &guideChannelId, QList<EpgProgram> programs);
    // Memory pressure: drops the guide windows and the feed cache; does not notify.
    void dropTransientMemoryCaches();
    // UTC epoch milliseconds of the database window read for a channel.
    QPair<qint64, qint64> xmltvWindowMs(const MediaItem &channel) const;
    void ensureEpgChannelIndex();

    // ---- Programme reminders (library_epg_reminders.cpp), newest first,
    // at most 50, all still ahead.
    static constexpr int kEpgReminderCap = 50;
    // False for a programme that started, or without notification permission.
    QCoro::Task<bool> scheduleProgramReminder(MediaItem channel, EpgProgram programme);
    QCoro::Task<> cancelProgramReminder(MediaItem channel, EpgProgram programme);
    bool isProgramReminded(const MediaItem &channel, const EpgProgram &programme) const;
    // Re-arms the stored reminders that are still ahead; failures are silent.
    QCoro::Task<> hydrateEpgReminders();

    // ---- Catch-up, DVR and timeshift items (library_catchup.cpp).
    // Catch-up reaches back at most 14 days.
    static constexpr int kCatchupMaxDays = 14;
    QCoro::Task<std::optional<MediaItem>> resolveCatchupChannelAsync(MediaItem channel);
    // A playable item of kind catchup for a window of the channel, start
    // clamped to the archive and to now; none for sources without archive.
    std::optional<MediaItem> liveDvrItem(const MediaItem &channel, DateTime start, const QString &title,
                                         std::optional<std::chrono::milliseconds> duration = std::nullopt,
                                         bool allowWithoutCatchup = false, bool clampToLive = true);
    std::optional<QString> mediaServerTimeshiftServerItemId(const MediaItem &base, DateTime start) const;
    QStringList timeshiftUrlsFor(const MediaItem &channel, std::chrono::milliseconds duration,
                                 DateTime start);
    std::optional<MediaItem> catchupItem(const MediaItem &channel, const EpgProgram &programme);
    QCoro::Task<std::optional<MediaItem>> catchupItemAsync(MediaItem channel, EpgProgram programme);
    std::optional<MediaItem> catchupHistoryItem(DateTime start, const MediaItem &channel, double progress);
    bool isCatchupAvailable(const MediaItem &item) const;
    QString liveOrCatchupDisplayTitle(const MediaItem &item);
    std::optional<MediaItem> liveChannelForCatchup(const MediaItem &item);
    std::optional<EpgProgram> programForCatchup(const MediaItem &item);
    // An offline copy of a padded window (Xtream only).
    std::optional<MediaItem> liveDvrItemForDownloadAt(const MediaItem &channel,
                                                      std::chrono::milliseconds duration, DateTime start,
                                                      const QString &title, bool allowWithoutCatchup = false,
                                                      std::chrono::seconds padBefore = {},
                                                      std::chrono::seconds padAfter = {},
                                                      std::optional<QString> thumbnailUrl = std::nullopt);
    std::optional<MediaItem> liveDvrItemForDownload(const MediaItem &channel, const EpgProgram &programme,
                                                    std::chrono::seconds padBefore,
                                                    std::chrono::seconds padAfter);
    // Queues the window [start, start + duration] of the channel without
    // padding; the title defaults to the channel's. False when no item can
    // be built or the queue refuses it.
    QCoro::Task<bool> enqueueCatchupDownloadAt(MediaItem channel, std::chrono::milliseconds duration,
                                               DateTime start, std::optional<QString> title = std::nullopt);
    // Queues a catch-up clip: its programme with the settings' paddings, else
    // its own start and duration, else the clip itself.
    QCoro::Task<bool> enqueueCatchupDownloadForClip(MediaItem item);

private:
    // Writes of one channel's guide, told with the next recorded revision.
    void noteChannelGuideWritten(const QString &channelKey);
    void noteGuideWindowWritten(const QString &guideChannelId);
    void noteWholeGuideWritten();
    LibraryProvider &m_library;
    LibraryGuideState m_state;
    GuideWrites m_notedWrites;
    // The revisions raised for noted writes, oldest first.
    std::deque<std::pair<int, GuideWrites>> m_writeLog;
};

} // namespace kivo
