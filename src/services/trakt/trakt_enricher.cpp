/*
 * Turns Trakt records into the app's media details, search hits and episode stills. A details
 * lookup tries a forced id first, then the item's TMDB id, its IMDb id and last its cleaned title,
 * and stops at the first step that yields details. Hits found by id or title pass through one path
 * that reads an id from the hit, fetches the full record, adds the people and maps the JSON. The
 * public entry points copy the client, the credentials and the clock pointer into a TraktLookup
 * before any request starts, so the coroutines never touch the enricher. The mapping functions
 * send no requests and work on the parsed JSON alone.
 */
#include "services/trakt/trakt_enricher.h"

#include "services/metadata/metadata_match.h"
#include "services/metadata/service_json.h"
#include "services/trakt/trakt_client.h"

#include <QSet>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

namespace sj = service_json;

// Everything a running lookup needs, held by value: the enricher may go away
// while requests are in flight.
struct TraktLookup {
    // Shared ownership keeps the client alive as long as a coroutine frame holds this copy; the
    // client requires that calls do not outlive it.
    std::shared_ptr<TraktClient> client;
    // Read once when the lookup starts, so all requests of one lookup use the same credentials
    // even if the stored ones change meanwhile.
    TraktCredentials credentials;
    // Not owned: the clock must outlive every running lookup, because mapDetails reads it after
    // the last request has returned.
    const Clock *clock;
};

// Prefers the "trakt" id and falls back to the slug. The result is used both as the id in
// follow-up requests and in the id of the mapped details.
std::optional<QString> traktIdOfMedia(const Json &media) {
    const Json *ids = sj::object(&media, "ids");
    if (auto id = sj::text(ids, "trakt"))
        return id;
    return sj::text(ids, "slug");
}

// People are an extra: a failure here becomes none, so the title is still mapped, with an empty
// cast. The title requests have no such guard, and their exceptions reach the caller.
QCoro::Task<std::optional<Json>> traktPeopleOf(TraktLookup lookup, QString id, bool show) {
    try {
        QCoro::Task<std::optional<Json>> fetching = lookup.client->fetchPeople(lookup.credentials, id, show);
        // The await has to stay inside the try block, since a failed request throws here when its
        // result is taken.
        std::optional<Json> people = co_await fetching;
        co_return people;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<MediaDetails>> traktWithPeople(TraktLookup lookup, Json media, QString id, bool show,
                                                    QString mediaItemId) {
    QCoro::Task<std::optional<Json>> fetching = traktPeopleOf(lookup, id, show);
    const std::optional<Json> people = co_await fetching;
    // The pointer refers into the local optional, which lives in this coroutine's frame until
    // mapDetails has returned.
    co_return TraktEnricher::mapDetails(media, show ? QStringLiteral("show") : QStringLiteral("movie"),
                                        mediaItemId, people ? &*people : nullptr, *lookup.clock);
}

// Takes the first hit that has both a media object and an id, and returns its details whatever the
// later requests give. Further hits matter only when the earlier ones lack one of the two. No
// usable hit gives none, which lets traktEnrichItem go on to its next step.
QCoro::Task<std::optional<MediaDetails>> traktDetailsFromHits(TraktLookup lookup, std::vector<Json> hits,
                                                               QString mediaItemId, bool showFlag) {
    for (const Json &hit : hits) {
        // The hit's own type wins over the caller's flag, so a hit marked "show" is fetched as a
        // show even when a film was wanted.
        const QString type = sj::text(&hit, "type").value_or(showFlag ? QStringLiteral("show")
                                                                      : QStringLiteral("movie"));
        const std::optional<Json> media = TraktEnricher::mediaObject(hit);
        if (!media)
            continue;
        const std::optional<QString> id = traktIdOfMedia(*media);
        if (!id)
            continue;
        // An episode hit is looked up as a show. When it carries both objects, mediaObject returns
        // the show before the episode, so the id is the show's.
        const bool show = type == QLatin1String("show") || type == QLatin1String("episode");
        QCoro::Task<std::optional<Json>> fetching = show ? lookup.client->fetchShow(lookup.credentials, *id)
                                                         : lookup.client->fetchMovie(lookup.credentials, *id);
        const std::optional<Json> full = co_await fetching;
        // Without a full record the shorter object inside the hit is mapped, and no people are
        // requested.
        if (!full)
            co_return TraktEnricher::mapDetails(*media, show ? QStringLiteral("show") : QStringLiteral("movie"),
                                                mediaItemId, nullptr, *lookup.clock);
        QCoro::Task<std::optional<MediaDetails>> mapping = traktWithPeople(lookup, *full, *id, show, mediaItemId);
        co_return co_await mapping;
    }
    co_return std::nullopt;
}

// The id does not say which kind it belongs to, so both are tried, the expected one first; that
// kind wins if Trakt knows the id as both. The same id then serves for the people request.
QCoro::Task<std::optional<MediaDetails>> traktFetchById(TraktLookup lookup, QString id, QString mediaItemId,
                                                        bool showFlag) {
    if (showFlag) {
        QCoro::Task<std::optional<Json>> fetching = lookup.client->fetchShow(lookup.credentials, id);
        const std::optional<Json> show = co_await fetching;
        if (show) {
            QCoro::Task<std::optional<MediaDetails>> mapping = traktWithPeople(lookup, *show, id, true, mediaItemId);
            co_return co_await mapping;
        }
    }
    QCoro::Task<std::optional<Json>> fetchingFilm = lookup.client->fetchMovie(lookup.credentials, id);
    const std::optional<Json> film = co_await fetchingFilm;
    if (film) {
        QCoro::Task<std::optional<MediaDetails>> mapping = traktWithPeople(lookup, *film, id, false, mediaItemId);
        co_return co_await mapping;
    }
    // For a wanted show this request was already made above, so only the film case still has the
    // other kind to try.
    if (!showFlag) {
        QCoro::Task<std::optional<Json>> fetching = lookup.client->fetchShow(lookup.credentials, id);
        const std::optional<Json> show = co_await fetching;
        if (show) {
            QCoro::Task<std::optional<MediaDetails>> mapping = traktWithPeople(lookup, *show, id, true, mediaItemId);
            co_return co_await mapping;
        }
    }
    co_return std::nullopt;
}

// The first result whose object carries the wanted year (or none, or no
// year is wanted); else the first result.
const Json &traktPickResult(const std::vector<Json> &results, std::optional<int> wantedYear) {
    // A missing year counts as a match. With 1999 wanted and results dated 2005, undated and 1999,
    // the undated second one is returned. The reference points into the caller's list, which must
    // outlive it.
    for (const Json &result : results) {
        const std::optional<Json> media = TraktEnricher::mediaObject(result);
        if (!media)
            continue;
        if (!wantedYear)
            return result;
        const std::optional<std::int64_t> year = sj::integer(&*media, "year");
        if (!year || *year == *wantedYear)
            return result;
    }
    // Reached when each result has another year or no media object. The list must not be empty,
    // which traktEnrichItem checks before calling.
    return results.front();
}

QCoro::Task<std::optional<MediaDetails>> traktEnrichItem(TraktLookup lookup, MediaItem item, EnrichForce force) {
    const QString forcedType = force.type.value_or(QString());
    const bool show = forcedType == QLatin1String("tv") || forcedType == QLatin1String("show") ||
                      item.kind == MediaKind::series;
    const QString forcedId = force.externalId.value_or(QString()).trimmed();
    // A forced id is final: if Trakt knows it as neither kind, the answer is none and the item's
    // own ids and title are not tried.
    if (!forcedId.isEmpty()) {
        QCoro::Task<std::optional<MediaDetails>> fetching = traktFetchById(lookup, forcedId, item.id, show);
        co_return co_await fetching;
    }
    if (item.tmdbId) {
        // TMDB numbers films and shows separately, so the same number can name one of each; the
        // type is needed to get the right one.
        QCoro::Task<std::vector<Json>> searching =
            lookup.client->searchById(lookup.credentials, QString::number(*item.tmdbId), QStringLiteral("tmdb"),
                                      show ? QStringLiteral("show") : QStringLiteral("movie"));
        std::vector<Json> hits = co_await searching;
        QCoro::Task<std::optional<MediaDetails>> mapping =
            traktDetailsFromHits(lookup, std::move(hits), item.id, show);
        std::optional<MediaDetails> details = co_await mapping;
        if (details)
            co_return details;
    }
    const QString imdb = item.imdbId.value_or(QString()).trimmed();
    if (!imdb.isEmpty()) {
        // An IMDb id is unique across films and shows, so no type is given. The show flag then
        // only decides for hits that carry no type.
        QCoro::Task<std::vector<Json>> searching =
            lookup.client->searchById(lookup.credentials, imdb, QStringLiteral("imdb"));
        std::vector<Json> hits = co_await searching;
        QCoro::Task<std::optional<MediaDetails>> mapping =
            traktDetailsFromHits(lookup, std::move(hits), item.id, show);
        std::optional<MediaDetails> details = co_await mapping;
        if (details)
            co_return details;
    }
    const QString cleaned = MetadataMatch::cleanTitle(item.title);
    if (cleaned.isEmpty())
        co_return std::nullopt;
    const std::optional<int> year = MetadataMatch::guessYear(item);
    // Both kinds are searched by title, the expected one first, so an item whose kind was
    // misjudged can still be found.
    const QStringList types = show ? QStringList{QStringLiteral("show"), QStringLiteral("movie")}
                                   : QStringList{QStringLiteral("movie"), QStringLiteral("show")};
    for (const QString &type : types) {
        QCoro::Task<std::vector<Json>> searching = lookup.client->search(lookup.credentials, cleaned, type);
        const std::vector<Json> results = co_await searching;
        if (results.empty())
            continue;
        // Only the picked result is passed on. If it has no usable object or id, the loop moves to
        // the other kind, not to the next result.
        std::vector<Json> picked{traktPickResult(results, year)};
        QCoro::Task<std::optional<MediaDetails>> mapping =
            traktDetailsFromHits(lookup, std::move(picked), item.id, type == QLatin1String("show"));
        std::optional<MediaDetails> details = co_await mapping;
        if (details)
            co_return details;
    }
    co_return std::nullopt;
}

} // namespace

TraktEnricher::TraktEnricher(std::shared_ptr<TraktClient> client, CredentialsFn credentials, const Clock &clock)
    : m_client(std::move(client)), m_credentials(std::move(credentials)), m_clock(&clock) {}

// Asks the credentials function anew on each call, so the answer follows changes to the stored
// credentials.
bool TraktEnricher::isAvailable() const {
    return m_credentials().isConfigured();
}

// Not a coroutine itself: the members are copied before it returns, and the coroutine it starts
// owns its arguments. Making this function a coroutine would tie its frame to the enricher's
// lifetime.
QCoro::Task<std::optional<MediaDetails>> TraktEnricher::enrich(MediaItem item, EnrichForce force) {
    TraktLookup lookup{m_client, m_credentials(), m_clock};
    // A plain co_return would turn the whole method into a coroutine, so the empty answer comes
    // from a small one called on the spot.
    if (!lookup.credentials.isConfigured())
        return []() -> QCoro::Task<std::optional<MediaDetails>> { co_return std::nullopt; }();
    return traktEnrichItem(std::move(lookup), std::move(item), std::move(force));
}

QCoro::Task<QList<MetadataSearchHit>> TraktEnricher::search(QString query) {
    TraktLookup lookup{m_client, m_credentials(), m_clock};
    // Everything goes in as parameters, which are kept in the coroutine frame. Captures would live
    // in the temporary lambda, which is destroyed while the coroutine may still be suspended. With
    // no captured this, only static members can be called inside.
    return [](TraktLookup lookup, QString query) -> QCoro::Task<QList<MetadataSearchHit>> {
        QList<MetadataSearchHit> hits;
        if (!lookup.credentials.isConfigured() || query.trimmed().isEmpty())
            co_return hits;
        QCoro::Task<std::vector<Json>> searching =
            lookup.client->search(lookup.credentials, query, QStringLiteral("movie"));
        const std::vector<Json> results = co_await searching;
        for (const Json &result : results) {
            const std::optional<Json> media = mediaObject(result);
            if (!media)
                continue;
            const std::optional<QString> title = sj::text(&*media, "title");
            const std::optional<QString> id = traktIdOfMedia(*media);
            if (!title || !id)
                continue;
            MetadataSearchHit hit;
            // This is the same kind of id that the details lookup passes to its fetches, a Trakt
            // id or a slug.
            hit.id = *id;
            hit.title = *title;
            // A result without a type compares unequal to "show" and so becomes a film. The "tv"
            // spelling is one that traktEnrichItem accepts as a forced type.
            hit.type = sj::text(&result, "type") == QStringLiteral("show") ? QStringLiteral("tv")
                                                                            : QStringLiteral("movie");
            if (const auto year = sj::integer(&*media, "year"))
                hit.year = int(*year);
            hit.posterUrl = imageUrl(sj::object(&*media, "images"), "poster");
            hits.append(std::move(hit));
        }
        co_return hits;
    }(std::move(lookup), std::move(query));
}

// Missing credentials or a blank id give an empty list without a request. Transient failures
// thrown by fetchSeasonEpisodes pass through, so the caller can tell a lost connection from a
// season without entries.
QCoro::Task<QList<SeasonEpisodeArt>> TraktEnricher::fetchEpisodeArt(QString showId, int season) {
    TraktLookup lookup{m_client, m_credentials(), m_clock};
    return [](TraktLookup lookup, QString showId, int season) -> QCoro::Task<QList<SeasonEpisodeArt>> {
        const QString id = showId.trimmed();
        if (!lookup.credentials.isConfigured() || id.isEmpty())
            co_return QList<SeasonEpisodeArt>();
        QCoro::Task<std::vector<Json>> fetching = lookup.client->fetchSeasonEpisodes(lookup.credentials, id, season);
        const std::vector<Json> entries = co_await fetching;
        co_return mapEpisodes(entries, season);
    }(std::move(lookup), std::move(showId), season);
}

// Accepts a wrapped result, such as one with a "movie" object inside, and a bare media object,
// which is recognised by having both a title and ids. The answer is a copy, so it does not depend
// on the result's lifetime.
std::optional<Json> TraktEnricher::mediaObject(const Json &result) {
    for (const char *key : {"movie", "show", "episode"})
        if (const Json *media = sj::object(&result, key))
            return *media;
    if (result.is_object() && sj::at(&result, "title") && sj::at(&result, "ids"))
        return result;
    return std::nullopt;
}

// Uses just the first entry of the list, which may be a string or an object. A missing or empty
// list gives none, so callers can try another key.
std::optional<QString> TraktEnricher::imageUrl(const Json *images, std::string_view key) {
    const Json *list = sj::array(images, key);
    if (!list || list->empty())
        return std::nullopt;
    const Json &first = list->front();
    std::optional<QString> url;
    if (first.is_string()) {
        url = sj::text(&first);
    } else if (first.is_object()) {
        for (const char *field : {"url", "full", "thumb"})
            if (const Json *v = sj::at(&first, field)) {
                url = v->is_string() ? sj::text(v) : std::nullopt;
                // The first field present decides, even when its value is not a string; the later
                // fields are then not consulted.
                break;
            }
    }
    if (!url)
        return std::nullopt;
    if (!url->startsWith(QLatin1String("http")))
        url = QStringLiteral("https://") + *url;
    return url;
}

std::optional<QString> TraktEnricher::youtubeKey(const std::optional<QString> &url) {
    return url ? service_json::youtubeKeyOfUrl(*url) : std::nullopt;
}

// Builds one list with crew before cast. A name is listed once, compared without regard to case,
// and its first role stays: a creator who also acts appears only as crew.
QList<CastMember> TraktEnricher::mapPeople(const Json *people) {
    QList<CastMember> out;
    if (!people || !people->is_object())
        return out;
    QSet<QString> taken;
    // Returns whether the entry uses up an order number. A nameless entry does not, but a repeated
    // name does, which leaves a gap: creator A gets -20, A again as director uses -19, and
    // director B gets -18.
    const auto add = [&](const Json &entry, std::optional<QString> role, std::int64_t order) {
        const Json *person = sj::object(&entry, "person");
        // Entries without a "person" object are read as the person itself.
        if (!person)
            person = &entry;
        const std::optional<QString> name = sj::text(person, "name");
        if (!name)
            return false;
        if (taken.contains(name->toLower()))
            return true;
        taken.insert(name->toLower());
        const Json *images = sj::object(person, "images");
        std::optional<QString> photo = imageUrl(images, "headshot");
        if (!photo)
            photo = imageUrl(images, "avatar");
        out.append(CastMember{*name, std::move(role), std::move(photo), order});
        return true;
    };
    // Two departments of at most four entries use up -20 to -13 at most, so crew orders stay below
    // the cast, which starts at 0. Raising the limits past 20 crew entries in total would make the
    // ranges overlap.
    std::int64_t crewOrder = -20;
    const Json *crew = sj::object(people, "crew");
    for (const auto &[department, fallback] :
         {std::pair{"created by", "Creator"}, std::pair{"directing", "Director"}}) {
        const Json *list = sj::array(crew, department);
        if (!list)
            continue;
        // The limit counts the entries looked at, so skipped ones are not made up for by later
        // ones.
        for (std::size_t i = 0; i < list->size() && i < 4; ++i) {
            const Json &entry = (*list)[i];
            const Json *jobs = sj::array(&entry, "jobs");
            std::optional<QString> role = jobs && !jobs->empty() ? sj::text(&jobs->front()) : std::nullopt;
            // The fallback label is for a missing or empty job list only; a first job that gives
            // no text leaves the role unset.
            if (!jobs || jobs->empty())
                role = QString::fromLatin1(fallback);
            if (add(entry, role, crewOrder))
                ++crewOrder;
        }
    }
    std::int64_t castOrder = 0;
    if (const Json *cast = sj::array(people, "cast"))
        for (std::size_t i = 0; i < cast->size() && i < 20; ++i) {
            const Json &entry = (*cast)[i];
            const Json *characters = sj::array(&entry, "characters");
            const std::optional<QString> role = characters && !characters->empty()
                                                    ? sj::text(&characters->front())
                                                    : sj::text(&entry, "character");
            if (add(entry, role, castOrder))
                ++castOrder;
        }
    return out;
}

// Needs no request, so it serves full records and the shorter objects inside hits alike. Fields
// the record lacks stay unset, apart from the title, which becomes empty. A null people pointer
// gives an empty cast.
MediaDetails TraktEnricher::mapDetails(const Json &media, const QString &type, const QString &mediaItemId,
                                       const Json *people, const Clock &clock) {
    const Json *ids = sj::object(&media, "ids");
    const Json *images = sj::object(&media, "images");
    MediaDetails d;
    d.traktId = traktIdOfMedia(media);
    // The type keeps a film and a show with the same number apart: show 1390 becomes
    // "trakt-show-1390". Without a Trakt id or slug the media item's own id is used.
    d.id = d.traktId ? QStringLiteral("trakt-") + type + QLatin1Char('-') + *d.traktId : mediaItemId;
    d.title = sj::text(&media, "title").value_or(QString());
    d.mediaItemId = mediaItemId;
    d.tmdbId = sj::integer(ids, "tmdb");
    d.imdbId = sj::text(ids, "imdb");
    d.tvdbId = sj::integer(ids, "tvdb");
    d.plot = sj::text(&media, "overview");
    d.posterUrl = imageUrl(images, "poster");
    d.backdropUrl = imageUrl(images, "fanart");
    if (!d.backdropUrl)
        d.backdropUrl = imageUrl(images, "thumb");
    d.genres = sj::texts(&media, "genres");
    d.rating = sj::real(&media, "rating");
    d.year = sj::integer(&media, "year");
    if (const auto minutes = sj::integer(&media, "runtime"))
        d.runtime = std::chrono::minutes(*minutes);
    d.cast = mapPeople(people);
    d.trailerUrl = sj::text(&media, "trailer");
    d.trailerKey = youtubeKey(d.trailerUrl);
    d.contentRating = sj::text(&media, "certification");
    d.studio = sj::text(&media, "network");
    d.originalTitle = sj::text(&media, "original_title");
    // Trakt dates films with "released" and shows with "first_aired".
    d.releaseDate = sj::text(&media, "released");
    if (!d.releaseDate)
        d.releaseDate = sj::text(&media, "first_aired");
    // The time comes from the clock passed in and marks when the record was mapped, not when Trakt
    // last changed it.
    d.updatedAt = DateTime::nowUtc(clock);
    return d;
}

// Keeps the order of the entries and drops those without an episode number of at least 1.
QList<SeasonEpisodeArt> TraktEnricher::mapEpisodes(const std::vector<Json> &entries, int season) {
    QList<SeasonEpisodeArt> out;
    for (const Json &entry : entries) {
        std::optional<std::int64_t> number = sj::integer(&entry, "number");
        if (!number)
            number = sj::integer(&entry, "episode");
        if (!number || *number < 1)
            continue;
        // The entry's own season wins over the requested one. Season 0, Trakt's place for
        // specials, is dropped: a request for season 0 whose entries name no season gives an empty
        // list.
        const std::int64_t seasonNumber = sj::integer(&entry, "season").value_or(season);
        if (seasonNumber < 1)
            continue;
        SeasonEpisodeArt art;
        art.episodeNumber = int(*number);
        art.seasonNumber = int(seasonNumber);
        art.title = sj::text(&entry, "title");
        art.overview = sj::text(&entry, "overview");
        const Json *images = sj::object(&entry, "images");
        art.stillUrl = imageUrl(images, "screenshot");
        if (!art.stillUrl)
            art.stillUrl = imageUrl(images, "thumb");
        // A runtime of 0 is treated as unknown and leaves the field unset.
        if (const auto minutes = sj::integer(&entry, "runtime"); minutes && *minutes >= 1)
            art.runtime = std::chrono::minutes(*minutes);
        out.append(std::move(art));
    }
    return out;
}

} // namespace kivo
