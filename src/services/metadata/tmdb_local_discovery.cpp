/*
 * Fetches TMDB's trending and popular lists, caches them, and maps their hits to items of the
 * local catalogue. Client, clock, language source and cache sit in one shared state, which each
 * fetch holds on to until it ends. A fetch looks in the cache first, then makes three requests in
 * turn, trims and merges the answers and stores the result. Matching is a separate static step:
 * the caller passes the fetched hits and an index, and no request is made.
 */
#include "services/metadata/tmdb_local_discovery.h"

#include "services/metadata/metadata_match.h"
#include "services/metadata/tmdb_client.h"
#include "services/network/platform_http_client.h"
#include "services/trackers/simkl_match_index.h"

#include <QSet>

namespace kivo {

// One cached result. The fingerprint stands for key and language together, and atUs is the clock
// reading in microseconds when the fetch finished.
struct TmdbLocalDiscovery::CacheEntry {
    QString fingerprint;
    TmdbDiscoveryLists lists;
    std::int64_t atUs = 0;
};

struct TmdbLocalDiscovery::State {
    std::shared_ptr<TmdbClient> tmdb;
    // Not owned: the clock has to outlive this state, including any fetch still holding it.
    const Clock *clock = nullptr;
    LanguageFn language;
    // Oldest first.
    QList<CacheEntry> cache;
};

namespace {

QCoro::Task<TmdbDiscoveryLists> fetchDiscoveryLists(std::shared_ptr<TmdbLocalDiscovery::State> state,
                                      TmdbCredentials credentials) {
    const QString key = credentials.apiKey.trimmed();
    if (key.isEmpty())
        co_return TmdbDiscoveryLists{};
    // The client is built at the first fetch with a non-blank key and then kept, so until then
    // tmdbClient() may return null.
    if (!state->tmdb)
        state->tmdb = std::make_shared<TmdbClient>(createPlatformHttpClient());
    const QString language = state->language();
    // The newline keeps the two parts apart, so "ab" with "c" differs from "a" with "bc". Only the
    // hash is stored, and the fixed seed makes equal input give equal fingerprints.
    const QString fingerprint = QString::number(qHash(key + QLatin1Char('\n') + language, 0));
    const std::int64_t startedUs = state->clock->nowUs();
    // The limit is in milliseconds and the clock in microseconds, hence the factor: 21,600,000 ms
    // become 21,600,000,000 us. An entry exactly that old is already stale.
    for (const TmdbLocalDiscovery::CacheEntry &entry : std::as_const(state->cache))
        if (entry.fingerprint == fingerprint &&
            startedUs - entry.atUs < TmdbLocalDiscovery::kCacheLifetimeMs * 1000)
            co_return entry.lists;

    // A copy of the pointer of its own keeps the client alive across the awaits below.
    const std::shared_ptr<TmdbClient> tmdb = state->tmdb;
    int failed = 0;
    // An answer without a value counts as a failure and reads as an empty list; a successful but
    // empty list does not count.
    const auto hitsOf = [&failed](TmdbClient::ListAnswer &answer) {
        if (!answer)
            ++failed;
        return answer.value_or(QList<TmdbSearchHit>());
    };
    QCoro::Task<TmdbClient::ListAnswer> trendingCall = tmdb->trendingAnswer(credentials, language);
    TmdbClient::ListAnswer trendingAnswer = co_await trendingCall;
    QCoro::Task<TmdbClient::ListAnswer> filmsCall = tmdb->popularMoviesAnswer(credentials, language);
    TmdbClient::ListAnswer filmsAnswer = co_await filmsCall;
    QCoro::Task<TmdbClient::ListAnswer> showsCall = tmdb->popularTvAnswer(credentials, language);
    TmdbClient::ListAnswer showsAnswer = co_await showsCall;
    const QList<TmdbSearchHit> trending = hitsOf(trendingAnswer);
    const QList<TmdbSearchHit> films = hitsOf(filmsAnswer);
    const QList<TmdbSearchHit> shows = hitsOf(showsAnswer);
    // One or two failures still give a result, built from the lists that did arrive.
    if (failed == 3)
        throw TmdbDiscoveryUnavailable();

    TmdbDiscoveryLists lists;
    // Films come first and shows fill what room is left: 25 distinct films leave 15 places, 40
    // leave none. The final cut is needed because the joined list can hold 80.
    lists.popular = TmdbLocalDiscovery::dedupeHits(films.mid(0, TmdbLocalDiscovery::kListCap) +
                                                   shows.mid(0, TmdbLocalDiscovery::kListCap))
                        .mid(0, TmdbLocalDiscovery::kListCap);
    lists.trending = TmdbLocalDiscovery::dedupeHits(trending).mid(0, TmdbLocalDiscovery::kListCap);

    // The cache is searched again because it may have changed during the awaits. Dropping the old
    // entry before appending keeps one per fingerprint and the newest at the end.
    for (qsizetype i = 0; i < state->cache.size(); ++i)
        if (state->cache[i].fingerprint == fingerprint) {
            state->cache.removeAt(i);
            break;
        }
    state->cache.append({fingerprint, lists, state->clock->nowUs()});
    // The seventh entry triggers the cut: 7 - 4 = 3 are removed from the front, leaving the four
    // newest.
    if (state->cache.size() > TmdbLocalDiscovery::kCacheLimit)
        state->cache.remove(0, state->cache.size() - TmdbLocalDiscovery::kCacheKept);
    co_return lists;
}

} // namespace

TmdbLocalDiscovery::TmdbLocalDiscovery(std::shared_ptr<TmdbClient> tmdb, const Clock &clock, LanguageFn language)
    : m_state(std::make_shared<State>()) {
    m_state->tmdb = std::move(tmdb);
    m_state->clock = &clock;
    m_state->language = language ? std::move(language) : LanguageFn(&MetadataMatch::languageTag);
}

// The coroutine receives the shared state rather than this object, which lets it finish after the
// discovery is gone.
QCoro::Task<TmdbDiscoveryLists> TmdbLocalDiscovery::fetchLists(TmdbCredentials credentials) {
    return fetchDiscoveryLists(m_state, std::move(credentials));
}

const std::shared_ptr<TmdbClient> &TmdbLocalDiscovery::tmdbClient() const {
    return m_state->tmdb;
}

// A fetch already under way still stores its result here when it ends.
void TmdbLocalDiscovery::clearCache() {
    m_state->cache.clear();
}

int TmdbLocalDiscovery::cacheSize() const {
    return int(m_state->cache.size());
}

QList<TmdbSearchHit> TmdbLocalDiscovery::dedupeHits(const QList<TmdbSearchHit> &hits) {
    QList<TmdbSearchHit> out;
    QSet<qint64> seen;
    // Only the number is compared, not the media type, so of a film and a show with equal ids the
    // earlier one stays.
    for (const TmdbSearchHit &hit : hits)
        if (!seen.contains(hit.id)) {
            seen.insert(hit.id);
            out.append(hit);
        }
    return out;
}

std::vector<MediaItem> TmdbLocalDiscovery::matchHits(const AcceptFn &accept, const QList<TmdbSearchHit> &hits,
                                                     const SimklMatchIndex &index) {
    std::vector<MediaItem> out;
    QSet<QString> keys;
    for (const TmdbSearchHit &hit : hits) {
        if (int(out.size()) >= kMaxMatches)
            break;
        SimklIds ids;
        ids.tmdb = hit.id;
        const std::optional<std::int64_t> year =
            hit.year ? std::optional<std::int64_t>(*hit.year) : std::nullopt;
        std::optional<MediaItem> match =
            index.match(ids, hit.title, year, hit.mediaType == QLatin1String("tv"));
        if (!match || match->kind == MediaKind::live || match->kind == MediaKind::catchup || match->isEpisode())
            continue;
        // An empty accept function lets every remaining match through.
        if (accept && !accept(*match))
            continue;
        // Duplicates are judged by the local item, not the hit, since two hits may lead to the
        // same item. Two items with stored id 550 share "tmdb:550"; without a positive id the
        // item's own id and lower-cased title form the key.
        const QString key = match->tmdbId && *match->tmdbId >= 1
                                ? QStringLiteral("tmdb:") + QString::number(*match->tmdbId)
                                : match->id + QLatin1Char(':') + match->title.toLower();
        if (keys.contains(key))
            continue;
        keys.insert(key);
        out.push_back(std::move(*match));
    }
    return out;
}

} // namespace kivo
