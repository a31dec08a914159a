/*
 * Collects score boosts for local titles from three remote services. A collection picks seeds,
 * reduces them and the sign-in flags to a fingerprint, and answers from the cache if it can.
 * Otherwise it indexes the local pool, asks the services one call after another, matches the hits
 * against the index and keeps the best score per title. Clients, cache and last result sit in a
 * shared State that a running collection co-owns. Single failed calls are tolerated; if all calls
 * fail, the collection throws and the cache stays as it was.
 */
#include "services/recommendations/for_you_remote_enricher.h"

#include "services/metadata/tmdb_client.h"
#include "services/network/dns_fallback_http_client.h"
#include "services/network/platform_http_client.h"
#include "services/recommendations/local_recommender.h"
#include "services/simkl/simkl_client.h"
#include "services/trackers/simkl_match_index.h"
#include "services/trakt/trakt_client.h"

#include <QSet>
#include <stdexcept>

namespace kivo {
namespace {

// Scores are not summed: a title keeps the highest one it is given. From the top they run 30, 28,
// 26.6 (28 * 0.95), 26, 24, 20 and 18, so changing one can reorder the sources.
constexpr double kTmdbSimilar = 28;
constexpr double kTmdbRecommended = 28 * 0.95;
constexpr double kSimklRelated = 26;
constexpr double kSimklPlanned = 20;
constexpr double kTraktRecommended = 30;
constexpr double kTraktWatchlist = 18;
constexpr double kTraktRelated = 24;
// These limits count the hits looked at, not the ones that match a local title.
constexpr int kTmdbItems = 12;
constexpr int kSimklItems = 12;
constexpr int kSimklPlanItems = 40;
constexpr int kTraktWatchlistItems = 30;

QString boostTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// An id of 0 or below counts as missing. The loops that dereference tmdbId rely on this test
// having passed.
bool seedHasTmdb(const MediaItem &item) {
    return item.tmdbId && *item.tmdbId >= 1;
}

bool seedIsSeries(const MediaItem &item) {
    return item.kind == MediaKind::series;
}

// One collection's boosts and its count of remote calls.
struct BoostCollector {
    // Held by reference, so the index must outlive the collector; both live in the frame of
    // collectRemoteBoosts.
    const SimklMatchIndex &index;
    QHash<QString, double> boosts;
    int calls = 0;
    int failed = 0;

    // Looks a remote hit up among the local items and scores the item found, under its taste
    // identity key. Different remote hits that lead to one title therefore share an entry.
    void add(const SimklIds &ids, const QString &title, std::optional<std::int64_t> year,
             std::optional<bool> series, double score) {
        // An empty title is passed as none, so that the index is not asked to match on an empty
        // string.
        const std::optional<MediaItem> match =
            index.match(ids, title.isEmpty() ? std::nullopt : std::optional<QString>(title), year, series);
        if (!match || match->kind == MediaKind::live || match->kind == MediaKind::catchup || match->isEpisode())
            return;
        const QString key = LocalRecommender::tasteIdentityKey(*match);
        const auto it = boosts.constFind(key);
        // Keeps the maximum whatever the order of calls: after 28 a later 26.6 changes nothing,
        // while a later 30 replaces it.
        if (it == boosts.constEnd() || *it < score)
            boosts.insert(key, score);
    }
    // Hits past the first 12 are ignored even when none of those matched. A media type other than
    // "tv" is passed on as not a series.
    void addTmdb(const QList<TmdbSearchHit> &hits, double score) {
        for (qsizetype i = 0; i < hits.size() && i < kTmdbItems; ++i) {
            SimklIds ids;
            ids.tmdb = hits[i].id;
            add(ids, hits[i].title, hits[i].year, hits[i].mediaType == QLatin1String("tv"), score);
        }
    }
    void addTrakt(const std::vector<TraktIdHit> &hits, std::size_t limit, double score) {
        for (std::size_t i = 0; i < hits.size() && i < limit; ++i) {
            const TraktIdHit &h = hits[i];
            SimklIds ids;
            ids.tmdb = h.tmdbId;
            ids.imdb = h.imdbId;
            ids.tvdb = h.tvdbId;
            add(ids, h.title, h.year, h.isShow, score);
        }
    }
};

// An unlisted type such as "anime" gives none rather than false, so the match is told that the
// type is unknown instead of being told it is a film.
std::optional<bool> simklHitIsSeries(const std::optional<QString> &type) {
    const QString t = boostTrimmed(type).toLower();
    if (t == QLatin1String("movie") || t == QLatin1String("movies"))
        return false;
    if (t == QLatin1String("tv") || t == QLatin1String("show") || t == QLatin1String("shows"))
        return true;
    return std::nullopt;
}

// Keeps the seed order, so earlier seeds win the places: of nine seeds with seven that qualify,
// the first five of those seven are used.
std::vector<MediaItem> firstSeedsWith(const std::vector<MediaItem> &seeds, bool (*wanted)(const MediaItem &)) {
    std::vector<MediaItem> out;
    for (const MediaItem &seed : seeds) {
        if (int(out.size()) >= ForYouRemoteEnricher::kSeedsPerService)
            break;
        if (wanted(seed))
            out.push_back(seed);
    }
    return out;
}

bool seedHasSimkl(const MediaItem &item) {
    return !boostTrimmed(item.simklId).isEmpty();
}

// Runs one remote call; a failure counts and is otherwise swallowed.
template <typename T, typename Use>
QCoro::Task<> guardedCall(BoostCollector &collector, QCoro::Task<std::optional<T>> call, Use use) {
    // Counted before the wait, so a call that throws is still in the total that the failures are
    // compared with at the end.
    ++collector.calls;
    try {
        // No value means the call failed; an empty list is a valid answer and does not count as a
        // failure. An exception thrown while the answer is used counts as one too.
        std::optional<T> answer = co_await call;
        if (!answer) {
            ++collector.failed;
            co_return;
        }
        use(*answer);
    } catch (const std::exception &) {
        ++collector.failed;
    }
}

// Adapts calls that return a plain list to guardedCall. For these an exception is the one sign of
// failure, since the result wrapped here always has a value.
template <typename T> QCoro::Task<std::optional<T>> answeredAlways(QCoro::Task<T> call) {
    T value = co_await call;
    co_return std::optional<T>(std::move(value));
}

// Removes an entry with the same fingerprint first and appends the new one, which keeps
// fingerprints unique and the list ordered oldest first.
void store(ForYouRemoteEnricher::State &state, const QString &fingerprint, const QHash<QString, double> &boosts,
           std::int64_t atUs) {
    for (qsizetype i = 0; i < state.cache.size(); ++i)
        if (state.cache[i].fingerprint == fingerprint) {
            state.cache.removeAt(i);
            break;
        }
    state.cache.append({fingerprint, boosts, atUs});
    // The ninth entry triggers the trim: 9 - 6 = 3 are removed from the front, and the newest six
    // stay.
    if (state.cache.size() > ForYouRemoteEnricher::kCacheLimit)
        state.cache.remove(0, state.cache.size() - ForYouRemoteEnricher::kCacheKept);
}

// Fills in just the clients that are null, so one handed to the constructor is kept and later
// collections reuse the ones built here.
void ensureBoostClients(ForYouRemoteEnricher::State &state) {
    if (!state.tmdb)
        state.tmdb = std::make_shared<TmdbClient>(createPlatformHttpClient());
    if (!state.simkl)
        state.simkl = std::make_shared<SimklClient>(createDnsFallbackHttpClient());
    if (!state.trakt)
        state.trakt = std::make_shared<TraktClient>(createDnsFallbackHttpClient());
}

// A free coroutine that takes the state and inputs by value: both then live in its frame, and
// nothing in it depends on the enricher still existing after a suspension.
QCoro::Task<QHash<QString, double>> collectRemoteBoosts(std::shared_ptr<ForYouRemoteEnricher::State> state,
                                            ForYouRemoteInputs in) {
    ensureBoostClients(*state);
    const std::vector<MediaItem> seeds =
        ForYouRemoteEnricher::pickSeeds(in.history, in.serializdWatching, in.simklWatching, in.watchlist);
    const QString fingerprint = ForYouRemoteEnricher::fingerprint(seeds, in.simkl, in.tmdb, in.trakt);
    // The clock counts microseconds and the lifetime milliseconds, hence the factor 1000. An entry
    // aged exactly six hours is already stale. The lookup comes before the index is built, so a
    // cache hit costs neither that work nor a remote call.
    const std::int64_t startedUs = state->clock->nowUs();
    for (const ForYouRemoteEnricher::CacheEntry &entry : std::as_const(state->cache))
        if (entry.fingerprint == fingerprint && startedUs - entry.atUs < ForYouRemoteEnricher::kCacheLifetimeMs * 1000)
            co_return entry.boosts;

    QCoro::Task<SimklMatchIndex> building = SimklMatchIndex::buildAsync(in.pool);
    const SimklMatchIndex index = co_await building;
    BoostCollector collector{index, {}, 0, 0};
    // The clients of this collection, even when the enricher is rebuilt meanwhile.
    const std::shared_ptr<TmdbClient> tmdb = state->tmdb;
    const std::shared_ptr<SimklClient> simkl = state->simkl;
    const std::shared_ptr<TraktClient> trakt = state->trakt;

    // Two calls per seed, at most ten. Each is awaited before the next starts, which also keeps
    // the collector and seed captured by reference alive for as long as the call needs them.
    if (in.tmdb.isConfigured()) {
        const std::vector<MediaItem> tmdbSeeds = firstSeedsWith(seeds, &seedHasTmdb);
        for (const MediaItem &seed : tmdbSeeds) {
            const QString type = seedIsSeries(seed) ? QStringLiteral("tv") : QStringLiteral("movie");
            QCoro::Task<> similar = guardedCall<QList<TmdbSearchHit>>(
                collector, tmdb->similarAnswer(in.tmdb, type, *seed.tmdbId),
                [&](const QList<TmdbSearchHit> &hits) { collector.addTmdb(hits, kTmdbSimilar); });
            co_await similar;
            QCoro::Task<> recommended = guardedCall<QList<TmdbSearchHit>>(
                collector, tmdb->recommendationsAnswer(in.tmdb, type, *seed.tmdbId),
                [&](const QList<TmdbSearchHit> &hits) { collector.addTmdb(hits, kTmdbRecommended); });
            co_await recommended;
        }
    }

    if (in.simkl.isConfigured()) {
        const std::vector<MediaItem> simklSeeds = firstSeedsWith(seeds, &seedHasSimkl);
        for (const MediaItem &seed : simklSeeds) {
            // The film test comes first, so an AniList id matters for series alone: a film that
            // has one is still asked for as "movie".
            const QString type = !seedIsSeries(seed) ? QStringLiteral("movie")
                                 : seed.anilistId ? QStringLiteral("anime")
                                                  : QStringLiteral("tv");
            QCoro::Task<> related = guardedCall<std::vector<SimklRecHit>>(
                collector, simkl->fetchRelatedRecommendationsAnswer(in.simkl, type, seed.simklId->trimmed()),
                [&](const std::vector<SimklRecHit> &hits) {
                    for (std::size_t i = 0; i < hits.size() && i < std::size_t(kSimklItems); ++i)
                        collector.add(hits[i].ids, hits[i].title, hits[i].year, simklHitIsSeries(hits[i].type),
                                      kSimklRelated);
                });
            co_await related;
        }
        // The plan-to-watch list belongs to the account and needs no seed, so it is fetched even
        // when no seed has a SIMKL id.
        if (in.simkl.isAuthenticated()) {
            QCoro::Task<> planned = guardedCall<std::vector<SimklLibraryItem>>(
                collector, answeredAlways(simkl->getPlanToWatch(in.simkl)),
                [&](const std::vector<SimklLibraryItem> &items) {
                    for (std::size_t i = 0; i < items.size() && i < std::size_t(kSimklPlanItems); ++i)
                        collector.add(items[i].ids, items[i].title, items[i].year, items[i].isShow, kSimklPlanned);
                });
            co_await planned;
        }
    }

    // A signed-in account supplies four lists of its own and the seeds are not used. Without a
    // sign-in but with a configured client, the public related lists of up to five seeds take
    // their place.
    if (in.trakt.isAuthenticated()) {
        using Hits = std::vector<TraktIdHit>;
        QCoro::Task<> films = guardedCall<Hits>(collector, answeredAlways(trakt->getMovieRecommendations(in.trakt)),
                                            [&](const Hits &hits) {
                                                collector.addTrakt(hits, hits.size(), kTraktRecommended);
                                            });
        co_await films;
        QCoro::Task<> shows = guardedCall<Hits>(collector, answeredAlways(trakt->getShowRecommendations(in.trakt)),
                                            [&](const Hits &hits) {
                                                collector.addTrakt(hits, hits.size(), kTraktRecommended);
                                            });
        co_await shows;
        QCoro::Task<> filmList = guardedCall<Hits>(collector, answeredAlways(trakt->getWatchlistMovies(in.trakt)),
                                               [&](const Hits &hits) {
                                                   collector.addTrakt(hits, kTraktWatchlistItems, kTraktWatchlist);
                                               });
        co_await filmList;
        QCoro::Task<> showList = guardedCall<Hits>(collector, answeredAlways(trakt->getWatchlistShows(in.trakt)),
                                               [&](const Hits &hits) {
                                                   collector.addTrakt(hits, kTraktWatchlistItems, kTraktWatchlist);
                                               });
        co_await showList;
    } else if (in.trakt.isConfigured()) {
        const std::vector<MediaItem> traktSeeds = firstSeedsWith(seeds, &seedHasTmdb);
        for (const MediaItem &seed : traktSeeds) {
            const bool show = seedIsSeries(seed);
            QCoro::Task<> related = guardedCall<std::vector<TraktIdHit>>(
                collector,
                trakt->publicListAnswer(in.trakt, TraktClient::relatedPath(show, *seed.tmdbId),
                                        show ? QStringLiteral("show") : QStringLiteral("movie")),
                [&](const std::vector<TraktIdHit> &hits) { collector.addTrakt(hits, hits.size(), kTraktRelated); });
            co_await related;
        }
    }

    // Must run before the store, or an outage would be cached as an empty result. With ten calls
    // and nine failures the partial result is still kept. With no calls at all the boosts are
    // empty and that is no error.
    if (collector.calls > 0 && collector.failed == collector.calls)
        throw ForYouRemoteUnavailable();
    // The clock is read again, so the lifetime runs from the end of the collection and not from
    // its start.
    store(*state, fingerprint, collector.boosts, state->clock->nowUs());
    // Copied here because the return below moves the boosts out of the collector.
    state->last = collector.boosts;
    co_return std::move(collector.boosts);
}

} // namespace

// The clock is kept as a plain pointer and must outlive the state, including collections still
// running after the enricher is gone.
ForYouRemoteEnricher::ForYouRemoteEnricher(std::shared_ptr<TmdbClient> tmdb, std::shared_ptr<SimklClient> simkl,
                                           std::shared_ptr<TraktClient> trakt, const Clock &clock) {
    m_state->tmdb = std::move(tmdb);
    m_state->simkl = std::move(simkl);
    m_state->trakt = std::move(trakt);
    m_state->clock = &clock;
}

// Not a coroutine itself: it hands a copy of the state pointer on and returns the task, so the
// task holds no pointer to this object.
QCoro::Task<QHash<QString, double>> ForYouRemoteEnricher::collectBoosts(ForYouRemoteInputs inputs) {
    return collectRemoteBoosts(m_state, std::move(inputs));
}

bool ForYouRemoteEnricher::canSeed(const MediaItem &item) {
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup)
        return false;
    return seedHasTmdb(item) || !boostTrimmed(item.simklId).isEmpty() || !boostTrimmed(item.imdbId).isEmpty();
}

// The lists are read in the order history, watchlist, SIMKL, Serializd, which differs from the
// parameter order. With plenty in each, history gives 7 and the watchlist the remaining 2. If
// history has just 4, the watchlist gives 3 and SIMKL 2, which makes nine.
std::vector<MediaItem> ForYouRemoteEnricher::pickSeeds(const std::vector<MediaItem> &history,
                                                       const std::vector<MediaItem> &serializdWatching,
                                                       const std::vector<MediaItem> &simklWatching,
                                                       const std::vector<MediaItem> &watchlist) {
    std::vector<MediaItem> seeds;
    QSet<QString> taken;
    const std::pair<const std::vector<MediaItem> *, int> lists[] = {
        {&history, 7}, {&watchlist, 3}, {&simklWatching, 3}, {&serializdWatching, 3}};
    for (const auto &[list, cap] : lists) {
        // Counts seeds actually taken, so unusable or duplicate items do not use up the list's
        // share.
        int fromThis = 0;
        for (const MediaItem &item : *list) {
            if (fromThis >= cap || int(seeds.size()) >= kMaxSeeds)
                break;
            if (!canSeed(item))
                continue;
            const QString key = LocalRecommender::tasteIdentityKey(item);
            if (taken.contains(key))
                continue;
            taken.insert(key);
            seeds.push_back(item);
            ++fromThis;
        }
    }
    return seeds;
}

// A film with TMDB id 603 and no SIMKL id gives "603::m". With TMDB and SIMKL configured and
// nobody signed in, the text is "603::m#10100". Seed order counts, so the same seeds in another
// order make another text.
QString ForYouRemoteEnricher::fingerprint(const std::vector<MediaItem> &seeds, const SimklCredentials &simkl,
                                          const TmdbCredentials &tmdb, const TraktCredentials &trakt) {
    QStringList parts;
    for (const MediaItem &seed : seeds)
        parts.append((seed.tmdbId ? QString::number(*seed.tmdbId) : QString()) + QLatin1Char(':') +
                     seed.simklId.value_or(QString()) + QLatin1Char(':') +
                     (seedIsSeries(seed) ? QLatin1Char('s') : QLatin1Char('m')));
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    const QString text = parts.join(QLatin1Char('|')) + QLatin1Char('#') + flag(tmdb.isConfigured()) +
                         flag(simkl.isAuthenticated()) + flag(simkl.isConfigured()) + flag(trakt.isAuthenticated()) +
                         flag(trakt.isConfigured());
    // The explicit seed 0 keeps the value independent of the random seed that QHash uses for its
    // own tables.
    return QString::number(qHash(text, 0));
}

// Expired entries are listed too, since age alone does not remove an entry.
QStringList ForYouRemoteEnricher::cachedFingerprints() const {
    QStringList out;
    for (const CacheEntry &entry : std::as_const(m_state->cache))
        out.append(entry.fingerprint);
    return out;
}

} // namespace kivo
