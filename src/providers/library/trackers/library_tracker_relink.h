// The relinking of tracker placeholders (shells) to local titles: through the
// VOD database's full-text index, through the custom catalogues' remote
// search, after the catalogue grew, and in the low-priority relink jobs of the
// SIMKL shelves. Reaches the library only through TrackerRelinkHost.
#pragma once

#include "core/clock.h"
#include "models/media_item.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class BackgroundActionQueue;
class SimklMatchIndex;
struct VodSearchQuery;

using TrackerShelfList = std::shared_ptr<const std::vector<MediaItem>>;
using TrackerShellTest = std::function<bool(const MediaItem &)>;

// The tracker shelves a relink reads and replaces.
enum class TrackerShelfKind { simklWatching, simklPlan, traktWatchlist, plexWatchlist, letterboxdWatchlist };

// What the relinks use of the library; the holder implements it.
class TrackerRelinkHost {
public:
    virtual ~TrackerRelinkHost() = default;

    virtual bool disposed() const = 0;
    // The on-demand titles live in the VOD database.
    virtual bool vodDbEnabled() const = 0;
    // The parental settings hide adult titles.
    virtual bool excludeAdult() const = 0;
    virtual QCoro::Task<std::vector<MediaItem>> searchVodFts(VodSearchQuery query) = 0;
    // A custom catalogue source with an address exists.
    virtual bool hasRemoteCatalog() const = 0;
    // The remote catalogues' hits for a title (nothing stored, nothing notified).
    virtual QCoro::Task<std::vector<MediaItem>> searchRemoteCatalogs(QString title, int limit) = 0;
    // Remote hits were merged into the catalogue: the VOD cache moves and the
    // catalogue is written behind.
    virtual void noteRemoteHitsMerged() = 0;
    virtual TrackerShelfList shelf(TrackerShelfKind kind) const = 0;
    // Stores the shelf and saves it.
    virtual QCoro::Task<> replaceShelf(TrackerShelfKind kind, TrackerShelfList items) = 0;
    // The library's shared match index over its pools, built when stale.
    virtual QCoro::Task<std::shared_ptr<const SimklMatchIndex>> matchIndex() = 0;
    virtual void dropMatchIndex() = 0;
    // The app is in the foreground.
    virtual bool appForeground() const = 0;
    // Foreground, shell active, no thaw, nothing plays.
    virtual bool allowIdleBackgroundWork() const = 0;
    virtual void enterQuiet() = 0;
    virtual void leaveQuiet() = 0;
    virtual void notifyListenersAfterIdle() = 0;
};

// The ids, title, year and kind a placeholder stands for.
struct TrackerShellKey {
    std::optional<QString> simklId;
    std::optional<std::int64_t> tmdbId;
    std::optional<QString> imdbId;
    std::optional<std::int64_t> tvdbId;
    std::optional<std::int64_t> anilistId;
    QString title;
    std::optional<std::int64_t> year;
    bool series = false;

    static TrackerShellKey of(const MediaItem &shell);
};

class LibraryTrackerRelink {
public:
    static constexpr std::int64_t kGrowthDelayMs = 2000;
    static constexpr int kFtsLimit = 24;
    static constexpr int kFtsYieldEvery = 4;
    static constexpr int kRemoteSearchLimit = 8;
    static constexpr int kRemoteSearchesPerRun = 48;
    static inline const QString kWatchingJob = QStringLiteral("simkl-relink");
    static inline const QString kPlanJob = QStringLiteral("simkl-plan-relink");
    static inline const QString kRemoteLinkJob = QStringLiteral("simkl-remote-link");
    static inline const QString kPlanRemoteLinkJob = QStringLiteral("simkl-plan-remote-link");
    static inline const QString kPlanTag = QStringLiteral("simkl-plantowatch");

    // `timerContext` ends the growth timer when it goes.
    LibraryTrackerRelink(TrackerRelinkHost &host, BackgroundActionQueue &queue, Clock &clock,
                         QObject *timerContext);
    ~LibraryTrackerRelink();
    LibraryTrackerRelink(const LibraryTrackerRelink &) = delete;
    LibraryTrackerRelink &operator=(const LibraryTrackerRelink &) = delete;

    // ---- The VOD full-text index.
    // Films (or series) of the VOD database for a title; empty for a blank
    // title, without the database or when the search fails.
    QCoro::Task<std::vector<MediaItem>> vodFtsHitsForTrackerTitle(QString title, bool series);
    // The local title a tracker placeholder stands for, none for other items.
    QCoro::Task<std::optional<MediaItem>> matchTrackerShellViaVodFts(MediaItem shell);
    // The shelf with the shells that `isShell` picks replaced by their local
    // titles; the list given itself when none was.
    QCoro::Task<TrackerShelfList> relinkTrackerShellsViaVodFts(TrackerShelfList shelf,
                                                               TrackerShellTest isShell);

    // ---- The custom catalogues' remote search.
    // Queues the remote link of the SIMKL watching shelf (or the plan list)
    // when a custom catalogue can be searched and the shelf has placeholders.
    QCoro::Task<> scheduleSimklRemoteShellLink(bool plan);
    // The shelf with its placeholders replaced by remote hits, at most 48
    // searches a run; the list given itself when nothing changed.
    QCoro::Task<TrackerShelfList> linkSimklShellsViaRemoteSearch(TrackerShelfList shelf, bool plan);

    // ---- Catalogue growth and the relink jobs.
    // A SIMKL, Trakt, Plex or Letterboxd shelf holds a placeholder.
    bool hasUnmatchedTrackerShells() const;
    // Relinks the shelves 2 s after the last growth event, while unmatched
    // placeholders exist.
    void scheduleTrackerRelinkOnCatalogGrowth(const QString &reason);
    bool growthRelinkPending() const { return m_growthTimer.active(); }
    // Low-priority jobs that re-match the SIMKL shelves when the library is
    // idle; they complete when the job ran, at once for an empty shelf.
    QCoro::Task<> relinkSimklWatching();
    QCoro::Task<> relinkSimklPlanToWatch();
    // The idle test of low-priority relinks.
    bool idleTestPasses() const;

    // ---- The rules every relink applies.
    // The hit a placeholder may become: of its kind (series or not), never
    // live or an episode, with no known id that contradicts the
    // placeholder's; matched by ids, title and year, else the first hit
    // whose title matches.
    static std::optional<MediaItem> chooseShellHit(const TrackerShellKey &key,
                                                   const std::vector<MediaItem> &hits);
    // Some id both carry differs.
    static bool idsContradict(const TrackerShellKey &key, const MediaItem &hit);
    // The local title at the placeholder's place, with its watch state.
    static MediaItem takeOverShell(const MediaItem &shell, const MediaItem &hit);
    // Different lengths, or an id or progress differs at some position.
    static bool shelfChanged(const TrackerShelfList &before, const TrackerShelfList &after);

private:
    QCoro::Task<> runGrowthRelink(QString reason);
    QCoro::Task<> runSimklWatchingRelink();
    QCoro::Task<> runSimklPlanRelink();
    QCoro::Task<> runRemoteLink(TrackerShelfList copy, bool plan);

    TrackerRelinkHost &m_host;
    BackgroundActionQueue &m_queue;
    Clock &m_clock;
    QObject *m_timerContext;
    Clock::Timer m_growthTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
