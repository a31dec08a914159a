#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/tmdb_credentials.h"
#include "models/tracker_credentials.h"

#include <QHash>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace kivo {

// A collection of boosts in which every remote call failed.
class ForYouRemoteUnavailable : public std::runtime_error {
public:
    ForYouRemoteUnavailable() : std::runtime_error("no recommendation service answered") {}
};

class SimklClient;
class TmdbClient;
class TraktClient;

// What one collection of boosts works from.
struct ForYouRemoteInputs {
    using Pool = std::shared_ptr<const std::vector<MediaItem>>;

    // The local items remote answers may match, in match order.
    std::vector<Pool> pool;
    // Newest first.
    std::vector<MediaItem> history;
    std::vector<MediaItem> watchlist;
    std::vector<MediaItem> simklWatching;
    std::vector<MediaItem> serializdWatching;
    SimklCredentials simkl;
    TmdbCredentials tmdb;
    TraktCredentials trakt;
};

// Turns what TMDB, SIMKL and Trakt recommend for this profile's seeds into
// boosts of local titles: a score per LocalRecommender::tasteIdentityKey, the
// highest any answer gave. Answers that match no playable local title (or an
// episode or a channel) add nothing. Results are kept 6 hours per fingerprint
// of the seeds and sign-in state. Rebuilt on the library's current clients
// whenever they are replaced; a collection may outlive the enricher.
class ForYouRemoteEnricher {
public:
    static constexpr std::int64_t kCacheLifetimeMs = 6 * 60 * 60 * 1000;
    static constexpr int kSeedsPerService = 5;
    static constexpr int kMaxSeeds = 9;
    // A cache past this many entries drops its oldest down to kCacheKept.
    static constexpr int kCacheLimit = 8;
    static constexpr int kCacheKept = 6;

    // Missing clients are built at the first collection: TMDB over a plain
    // HTTP client, SIMKL and Trakt over DNS-fallback clients of their own.
    ForYouRemoteEnricher(std::shared_ptr<TmdbClient> tmdb = {}, std::shared_ptr<SimklClient> simkl = {},
                         std::shared_ptr<TraktClient> trakt = {}, const Clock &clock = Clock::system());

    const std::shared_ptr<TmdbClient> &tmdbClient() const { return m_state->tmdb; }
    const std::shared_ptr<SimklClient> &simklClient() const { return m_state->simkl; }
    const std::shared_ptr<TraktClient> &traktClient() const { return m_state->trakt; }

    // The boosts, from the cache when a collection for the same fingerprint
    // is less than 6 hours old. Fails (and caches nothing) when remote calls
    // were made and every one of them failed.
    QCoro::Task<QHash<QString, double>> collectBoosts(ForYouRemoteInputs inputs);
    // The boosts of the last collection; empty before one.
    const QHash<QString, double> &boosts() const { return m_state->last; }

    // At most 9 seeds, one per taste identity key: up to 7 from the history,
    // then 3 each from the watchlist, the SIMKL and the Serializd watching lists.
    static std::vector<MediaItem> pickSeeds(const std::vector<MediaItem> &history,
                                            const std::vector<MediaItem> &serializdWatching,
                                            const std::vector<MediaItem> &simklWatching,
                                            const std::vector<MediaItem> &watchlist);
    // Neither live nor catch-up, with a TMDB id of at least 1, a SIMKL id or an IMDb id.
    static bool canSeed(const MediaItem &item);
    static QString fingerprint(const std::vector<MediaItem> &seeds, const SimklCredentials &simkl,
                               const TmdbCredentials &tmdb, const TraktCredentials &trakt);

    struct CacheEntry {
        QString fingerprint;
        QHash<QString, double> boosts;
        std::int64_t atUs = 0;
    };
    struct State {
        std::shared_ptr<TmdbClient> tmdb;
        std::shared_ptr<SimklClient> simkl;
        std::shared_ptr<TraktClient> trakt;
        const Clock *clock = nullptr;
        // Oldest first.
        QList<CacheEntry> cache;
        QHash<QString, double> last;
    };
    // The fingerprints cached, oldest first.
    QStringList cachedFingerprints() const;

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kivo
