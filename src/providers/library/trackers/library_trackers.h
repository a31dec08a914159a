// Owns what the tracker syncs of a library share: the sync frame and phase,
// the shared match index over the library's pools, the shelf-change test,
// the relinks after the catalogue grew, the tracker prompt flags, and the
// trackers' own sub-parts (SIMKL, the full-text relinks, the SIMKL
// scrobbles). Reaches the other parts through its holder.
#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "services/trackers/simkl_match_index.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryLetterboxdImport;
class LibraryProvider;
class LibraryTrackerAccounts;
class LibraryTrackerBetaSeries;
class LibraryTrackerLetterboxd;
class LibraryTrackerRelink;
class LibraryTrackerScrobbles;
class LibraryTrackerSerializd;
class LibraryTrackerPlexWatchlist;
class LibraryTrackerSimkl;
class LibraryTrackerTrakt;
class TrackerRelinkHost;
class TrackerScrobbleHost;

// What the shared triggers call of one tracker.
struct TrackerTriggers {
    std::function<bool()> signedIn;
    // The tracker's sync entry with `force`.
    std::function<QCoro::Task<>(bool force)> sync;
    // Its relinks of stored shelves, in order.
    std::vector<std::function<QCoro::Task<>()>> relinks;
    // The relinks after the home's reveal, where they differ from `relinks`.
    std::vector<std::function<QCoro::Task<>()>> revealRelinks = {};
};

// The library's tracker part; lives and dies with its holder.
class LibraryTrackers {
public:
    using IndexPtr = std::shared_ptr<const SimklMatchIndex>;
    // Catalogue growth is coalesced this long before the shelves are relinked.
    static constexpr std::int64_t kRelinkAfterGrowthMs = 2000;

    explicit LibraryTrackers(LibraryProvider &library);
    ~LibraryTrackers();
    LibraryTrackers(const LibraryTrackers &) = delete;
    LibraryTrackers &operator=(const LibraryTrackers &) = delete;

    TrackerSyncFrame &frame() const { return *m_frame; }
    LibraryTrackerSimkl &simkl() const { return *m_simkl; }
    LibraryTrackerTrakt &trakt() const { return *m_trakt; }
    LibraryTrackerPlexWatchlist &plexWatchlist() const { return *m_plexWatchlist; }
    // The placeholders' lookups in the VOD database's full-text index.
    LibraryTrackerRelink &relink() const { return *m_relink; }
    // The SIMKL scrobbles and their offline queue, flushed after the deferred
    // start-up and on every connectivity event with a connection.
    LibraryTrackerScrobbles &scrobbles() const { return *m_scrobbles; }
    // The Serializd shelves, statuses and scrobbles.
    LibraryTrackerSerializd &serializd() const { return *m_serializd; }
    LibraryTrackerBetaSeries &betaSeries() const { return *m_betaSeries; }
    // The relink and taps of the imported Letterboxd watchlist.
    LibraryTrackerLetterboxd &letterboxd() const { return *m_letterboxd; }
    // The import and clearing of a Letterboxd export.
    LibraryLetterboxdImport &letterboxdImport() const { return *m_letterboxdImport; }
    // The sign-ins, credential savers and metadata settings of the cards.
    LibraryTrackerAccounts &accounts() const { return *m_accounts; }

    // ---- The shared phase (settings cards show it while their tracker's
    // sync is in flight). A change notifies once at idle priority, unless a
    // newer change came first; `notify` false only stores it.
    std::optional<TrackerSyncPhase> syncPhase() const { return m_phase; }
    void setSyncPhase(std::optional<TrackerSyncPhase> phase, bool notify = true);

    // ---- The shared match index.
    // The catalogue, the history, the watchlist and the VOD cache's items.
    TrackerMatchPools matchPools();
    // One hash of the VOD cache revision and the three list lengths.
    std::int64_t matchStamp() const;
    // The index held while the stamp is unchanged, else a new one (the
    // phase is then `indexing`); a failed build stores nothing.
    QCoro::Task<IndexPtr> ensureMatchIndex();
    void dropMatchIndex();

    // ---- Shelves.
    // False for the same list; otherwise whether the length, an id or a
    // progress (a missing one counts as different) differs at any position.
    static bool shelfChanged(const std::vector<MediaItem> &before, const std::vector<MediaItem> &after);
    // A SIMKL shelf or the Trakt, Plex or Letterboxd watchlist holds a placeholder.
    bool hasUnmatchedShells() const;
    // The library's side of the idle test of low-priority relinks.
    bool allowIdleBackgroundWork() const;
    // Low-priority relinks run only when the library allows idle work and
    // no high-priority job waits.
    bool idleRelinkAllowed() const;

    // ---- Relinks after the catalogue grew: a burst of growth events gives
    // one relink of the shelves 2 s after the last.
    void scheduleRelinkOnCatalogGrowth(const QString &reason);

    // ---- Triggers. Each tracker registers once; the triggers call them in
    // the order registered.
    void addTracker(TrackerTriggers triggers);
    // The unforced syncs of the signed-in trackers, each followed by its relink.
    void startPostRevealSyncs();
    // The relinks after the VOD cache hydrated.
    void startPostHydrateRelinks();

    // ---- Prompt flags.
    QCoro::Task<bool> isSoftTrackerSetupDismissed();
    QCoro::Task<> dismissSoftTrackerSetup();
    QCoro::Task<bool> isTrackerLinkPromptDismissed();
    QCoro::Task<> dismissTrackerLinkPrompt();
    // A restored profile wants a tracker linked that is not signed in.
    bool needsTrackerDeviceLink() const;

    // Stops the timers; nothing relinks or notifies afterwards.
    void dispose();

private:
    void runRelinkAfterGrowth(const QString &reason);
    // Every tracker's relinks, in order.
    void startRelinks();

    LibraryProvider &m_library;
    std::unique_ptr<TrackerSyncFrame> m_frame;
    std::unique_ptr<TrackerRelinkHost> m_relinkHost;
    std::unique_ptr<TrackerScrobbleHost> m_scrobbleHost;
    std::unique_ptr<LibraryTrackerRelink> m_relink;
    std::unique_ptr<LibraryTrackerScrobbles> m_scrobbles;
    std::unique_ptr<LibraryTrackerSimkl> m_simkl;
    std::unique_ptr<LibraryTrackerSerializd> m_serializd;
    std::unique_ptr<LibraryTrackerBetaSeries> m_betaSeries;
    std::unique_ptr<LibraryTrackerLetterboxd> m_letterboxd;
    std::unique_ptr<LibraryTrackerTrakt> m_trakt;
    std::unique_ptr<LibraryTrackerPlexWatchlist> m_plexWatchlist;
    std::unique_ptr<LibraryLetterboxdImport> m_letterboxdImport;
    std::unique_ptr<LibraryTrackerAccounts> m_accounts;
    std::vector<TrackerTriggers> m_triggers;
    std::optional<TrackerSyncPhase> m_phase;
    IndexPtr m_index;
    std::int64_t m_indexStamp = 0;
    // The VOD cache's items at the revision they were copied.
    std::shared_ptr<const std::vector<MediaItem>> m_vodItems;
    int m_vodItemsRevision = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo
