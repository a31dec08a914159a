#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/tmdb_credentials.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace kivo {

class SimklMatchIndex;
class TmdbClient;
struct TmdbSearchHit;

// The two TMDB lists of the discovery shelves, each at most 40 hits, one per TMDB id.
struct TmdbDiscoveryLists {
    QList<TmdbSearchHit> popular;
    QList<TmdbSearchHit> trending;
};

// A discovery fetch in which all three TMDB lists failed.
class TmdbDiscoveryUnavailable : public std::runtime_error {
public:
    TmdbDiscoveryUnavailable() : std::runtime_error("TMDB discovery lists could not be fetched") {}
};

// The source of the home screen's TMDB trending and popular shelves, limited
// to titles the local catalogue can play. The lists are kept 6 hours per key
// and language. Rebuilt on the library's current TMDB client whenever the
// clients are replaced; a fetch may outlive the discovery.
class TmdbLocalDiscovery {
public:
    static constexpr std::int64_t kCacheLifetimeMs = 6 * 60 * 60 * 1000;
    static constexpr int kListCap = 40;
    static constexpr int kMaxMatches = 24;
    // A cache past this many entries drops its oldest down to kCacheKept.
    static constexpr int kCacheLimit = 6;
    static constexpr int kCacheKept = 4;

    using LanguageFn = std::function<QString()>;
    using AcceptFn = std::function<bool(const MediaItem &)>;

    // A missing client is built over a plain HTTP client; `language`
    // defaults to MetadataMatch::languageTag, read at every fetch.
    explicit TmdbLocalDiscovery(std::shared_ptr<TmdbClient> tmdb = {}, const Clock &clock = Clock::system(),
                                LanguageFn language = {});

    const std::shared_ptr<TmdbClient> &tmdbClient() const;

    // Popular films then shows, and the trending titles. A blank key gives two
    // empty lists without a request. Fails, caching nothing, when all three
    // requests fail.
    QCoro::Task<TmdbDiscoveryLists> fetchLists(TmdbCredentials credentials);
    // The local items the hits stand for, in hit order, at most 24, one per
    // title: no episodes, channels or items `accept` rejects. A show hit
    // matches no film by its TMDB id, nor a film hit a show.
    static std::vector<MediaItem> matchHits(const AcceptFn &accept, const QList<TmdbSearchHit> &hits,
                                            const SimklMatchIndex &index);
    void clearCache();
    // The first hit of every numeric TMDB id, in order.
    static QList<TmdbSearchHit> dedupeHits(const QList<TmdbSearchHit> &hits);

    struct CacheEntry;
    struct State;
    int cacheSize() const;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kivo
