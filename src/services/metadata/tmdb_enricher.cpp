/*
 * Turns a local media item into TMDB details, and a typed query into a list of candidates. The
 * public methods read credentials and language first, then hand them by value to coroutines that
 * never touch the enricher again. An item goes through the identification steps in order, and the
 * first id or hit found decides which entry is fetched. Searches widen only when the narrower one
 * came back empty, and title folding settles which of several hits is taken.
 */
#include "services/metadata/tmdb_enricher.h"

#include "services/metadata/metadata_match.h"

#include <QRegularExpression>

namespace kivo {
namespace {

// Everything a running enrichment needs, held by value: the enricher may go
// away while requests are in flight.
struct Lookup {
    std::shared_ptr<TmdbClient> client;
    TmdbCredentials credentials;
    QString language;
};

QCoro::Task<QList<TmdbSearchHit>> searchWithYear(Lookup lookup, QString text, QString type,
                                                 std::optional<int> year) {
    // The year is only a preference: with 1999 given and no hit, the same text and type are asked
    // again without a year. Without a year there is one request.
    auto hits = co_await lookup.client->search(lookup.credentials, lookup.language, text, type, year);
    if (hits.isEmpty() && year)
        hits = co_await lookup.client->search(lookup.credentials, lookup.language, text, type, std::nullopt);
    co_return hits;
}

QCoro::Task<QList<TmdbSearchHit>> searchBothTypes(Lookup lookup, QString text, QString firstType,
                                                  QString secondType, std::optional<int> year) {
    // Both year attempts for the first type come before the second type is tried, so "movie" with
    // 1999 can cost four requests: movie 1999, movie, tv 1999, tv.
    auto hits = co_await searchWithYear(lookup, text, firstType, year);
    if (hits.isEmpty())
        hits = co_await searchWithYear(lookup, text, secondType, year);
    co_return hits;
}

QCoro::Task<std::optional<MediaDetails>> details(Lookup lookup, bool series, qint64 id, QString mediaItemId) {
    if (series)
        co_return co_await lookup.client->fetchTv(lookup.credentials, id, lookup.language, mediaItemId);
    co_return co_await lookup.client->fetchMovie(lookup.credentials, id, lookup.language, mediaItemId);
}

QCoro::Task<std::optional<MediaDetails>> enrichItem(Lookup lookup, MediaItem item, EnrichForce force) {
    const bool forcedTv = force.type == QStringLiteral("tv");
    if (force.externalId) {
        bool ok = false;
        const qint64 id = force.externalId->trimmed().toLongLong(&ok);
        // A forced id that parses is final, even if its fetch yields nothing. Text that is no
        // number falls through to the steps below.
        if (ok) {
            const bool series = forcedTv || item.kind == MediaKind::series;
            co_return co_await details(lookup, series, id, item.id);
        }
    }

    // A stored id of 0 or less is no id.
    if (item.tmdbId && *item.tmdbId > 0) {
        // A season number marks the item as part of a series, so its id is read as a series id at
        // once.
        if (item.kind == MediaKind::series || item.seasonNumber)
            co_return co_await details(lookup, true, *item.tmdbId, item.id);
        // TMDB numbers films and series separately, so the bare id does not tell which is meant.
        // The film is tried first, then the series with the same number.
        auto film = co_await details(lookup, false, *item.tmdbId, item.id);
        if (film)
            co_return film;
        co_return co_await details(lookup, true, *item.tmdbId, item.id);
    }

    auto hit = co_await lookup.client->findByExternalId(lookup.credentials, item.imdbId, lookup.language,
                                                        item.tvdbId);
    if (!hit) {
        const QString cleaned = MetadataMatch::cleanTitle(item.title);
        if (cleaned.isEmpty())
            co_return std::nullopt;
        const auto year = MetadataMatch::guessYear(item);
        const bool series = forcedTv || item.kind == MediaKind::series || MetadataMatch::looksLikeAnime(item);
        const QString firstType =
            series ? QStringLiteral("tv") : force.type.value_or(QStringLiteral("movie"));
        const QString secondType = series ? QStringLiteral("movie") : QStringLiteral("tv");

        auto hits = co_await searchBothTypes(lookup, cleaned, firstType, secondType, year);
        const QString original = item.originalTitle.value_or(QString()).trimmed();
        // The original title is searched only if it differs from the cleaned one beyond letter
        // case, which spares repeating the same requests.
        if (hits.isEmpty() && !original.isEmpty() && original.toLower() != cleaned.toLower())
            hits = co_await searchBothTypes(lookup, original, firstType, secondType, year);
        if (hits.isEmpty())
            co_return std::nullopt;
        // bestHit needs a non-empty list, which the check above ensures. It returns a reference
        // into hits, so the value has to be taken before this block ends.
        hit = TmdbEnricher::bestHit(hits, {cleaned, original});
    }
    // The hit's own type picks the endpoint, since the search may have succeeded with the second
    // type.
    const bool series = hit->mediaType == QLatin1String("tv");
    co_return co_await details(lookup, series, hit->id, item.id);
}

} // namespace

// Calling an empty std::function throws, so the default is installed here and later calls need no
// check.
TmdbEnricher::TmdbEnricher(std::shared_ptr<TmdbClient> client, CredentialsFn credentials, LanguageFn language)
    : m_client(std::move(client)), m_credentials(std::move(credentials)),
      m_language(language ? std::move(language) : LanguageFn(&MetadataMatch::languageTag)) {}

bool TmdbEnricher::isAvailable() const {
    return m_credentials().isConfigured();
}

// Not a coroutine itself: credentials and language are read before enrichItem is entered, and
// everything it needs is passed by value.
QCoro::Task<std::optional<MediaDetails>> TmdbEnricher::enrich(MediaItem item, EnrichForce force) {
    const TmdbCredentials credentials = m_credentials();
    if (!credentials.isConfigured())
        return []() -> QCoro::Task<std::optional<MediaDetails>> { co_return std::nullopt; }();
    return enrichItem(Lookup{m_client, credentials, m_language()}, std::move(item), std::move(force));
}

QCoro::Task<QList<MetadataSearchHit>> TmdbEnricher::search(QString query) {
    Lookup lookup{m_client, m_credentials(), m_language()};
    // The lambda captures nothing and takes its data as parameters, because parameters live in the
    // coroutine frame while captures would die with the lambda at the end of this statement.
    return [](Lookup lookup, QString query) -> QCoro::Task<QList<MetadataSearchHit>> {
        QList<MetadataSearchHit> hits;
        if (!lookup.credentials.isConfigured() || query.trimmed().isEmpty())
            co_return hits;
        const auto found =
            co_await lookup.client->search(lookup.credentials, lookup.language, query, std::nullopt);
        for (const TmdbSearchHit &h : found)
            hits.append({QString::number(h.id), h.title, h.mediaType, h.year, h.posterPath});
        co_return hits;
    }(std::move(lookup), std::move(query));
}

QString TmdbEnricher::foldTitle(const QString &title) {
    // Spaces and punctuation go too, so "Spider-Man 2" and "Spider Man 2" both become
    // "spiderman2". A title wholly in another script, such as Cyrillic, folds to nothing.
    static const QRegularExpression other(QStringLiteral("[^a-z0-9\\x{3040}-\\x{30ff}\\x{4e00}-\\x{9fff}]+"));
    return title.toLower().remove(other).trimmed();
}

const TmdbSearchHit &TmdbEnricher::bestHit(const QList<TmdbSearchHit> &hits,
                                           const QStringList &wantedTitles) {
    if (hits.size() == 1)
        return hits.first();
    QStringList wanted;
    for (const QString &t : wantedTitles) {
        const QString folded = foldTitle(t.trimmed());
        // An empty fold is left out, or it would equal every hit title that also folds to nothing.
        if (!folded.isEmpty() && !wanted.contains(folded))
            wanted.append(folded);
    }
    // Wanted titles form the outer loop, so a match of the first title in the last hit beats a
    // match of the second title in the first hit.
    for (const QString &w : wanted)
        for (const TmdbSearchHit &h : hits)
            if (foldTitle(h.title) == w)
                return h;
    return hits.first();
}

} // namespace kivo
