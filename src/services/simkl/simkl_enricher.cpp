/*
 * Turns SIMKL answers into the app's own metadata: details for one media item, search hits and
 * episode art. An item is resolved through a chain of ever weaker clues (a forced id, its stored
 * SIMKL id, its other ids, then its cleaned title), and whichever SIMKL id comes out goes through
 * one shared fetch that tries the media kinds in turn. The JSON mapping is kept apart from the
 * network steps and takes the client just to build picture addresses. Credentials and language are
 * read when a call starts and travel with it by value, so the running coroutines do not touch the
 * enricher's fields.
 */
#include "services/simkl/simkl_enricher.h"

#include "services/metadata/metadata_match.h"
#include "services/metadata/service_json.h"
#include "services/simkl/simkl_client.h"

#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

namespace sj = service_json;

constexpr QLatin1String kSimklWatchPage("https://www.youtube.com/watch?v=");

// What one lookup needs, copied into each coroutine it is handed to. The shared pointer keeps the
// client alive while a request is suspended, which matters because client calls must not outlive
// it. The clock is a plain pointer and has to outlive the lookup.
struct SimklLookup {
    std::shared_ptr<SimklClient> client;
    SimklCredentials credentials;
    QString language;
    const Clock *clock;
};

// Fetches the details of a SIMKL id whose kind is not certain, by asking one kind after another
// until one answers. The flags set just the order, so a wrong guess costs extra requests rather
// than the result. The kind that answered, not the one guessed, is passed on to mapDetails and
// ends up in the details id.
QCoro::Task<std::optional<MediaDetails>> simklFetchById(SimklLookup lookup, QString id, bool anime, QString mediaItemId,
                                                        bool seriesFirst) {
    QStringList kinds;
    if (anime)
        kinds.append(QStringLiteral("anime"));
    if (seriesFirst)
        kinds.append(QStringLiteral("tv"));
    // With both flags false the order is movie, tv, anime; with seriesFirst alone it is tv, movie,
    // anime; an anime item asks for anime before either.
    kinds.append(QStringLiteral("movie"));
    if (!seriesFirst)
        kinds.append(QStringLiteral("tv"));
    kinds.append(QStringLiteral("anime"));
    for (const QString &kind : kinds) {
        QCoro::Task<std::optional<Json>> fetching =
            kind == QLatin1String("anime") ? lookup.client->fetchAnime(lookup.credentials, id, lookup.language)
            : kind == QLatin1String("tv")  ? lookup.client->fetchTv(lookup.credentials, id, lookup.language)
                                           : lookup.client->fetchMovie(lookup.credentials, id, lookup.language);
        const std::optional<Json> object = co_await fetching;
        if (object)
            co_return SimklEnricher::mapDetails(*object, kind, mediaItemId, *lookup.client, *lookup.clock);
    }
    co_return std::nullopt;
}

// Walks from the surest clue to the weakest and returns at the first one that yields details. A
// stored id or an external id that leads nowhere falls through to the next step, ending with the
// title search; a forced id does not.
QCoro::Task<std::optional<MediaDetails>> simklEnrichItem(SimklLookup lookup, MediaItem item, EnrichForce force) {
    const QString forcedType = force.type.value_or(QString());
    const bool anime = forcedType == QLatin1String("anime") || MetadataMatch::looksLikeAnime(item);
    const bool series = forcedType == QLatin1String("tv") || item.kind == MediaKind::series ||
                        item.seasonNumber.has_value();
    // Anime counts as a series here, so an anime item that is not found as anime is tried as tv
    // before movie.
    const bool seriesFirst = series || anime;

    const QString forcedId = force.externalId.value_or(QString()).trimmed();
    // A forced id is final: its result is returned even when empty, so that a choice made for the
    // item is not replaced by a guess from its title.
    if (!forcedId.isEmpty()) {
        QCoro::Task<std::optional<MediaDetails>> fetching =
            simklFetchById(lookup, forcedId, anime, item.id, seriesFirst);
        co_return co_await fetching;
    }
    const QString stored = item.simklId.value_or(QString()).trimmed();
    if (!stored.isEmpty()) {
        QCoro::Task<std::optional<MediaDetails>> fetching =
            simklFetchById(lookup, stored, anime, item.id, seriesFirst);
        std::optional<MediaDetails> details = co_await fetching;
        if (details)
            co_return details;
    }
    const QString imdb = item.imdbId.value_or(QString()).trimmed();
    // One external id is enough to ask. The kind sent along is the best guess from the flags, with
    // anime ahead of tv and tv ahead of movie.
    if (item.tmdbId || !imdb.isEmpty() || item.tvdbId) {
        const QString kind = anime ? QStringLiteral("anime") : series ? QStringLiteral("tv") : QStringLiteral("movie");
        QCoro::Task<std::optional<Json>> searching =
            lookup.client->searchById(lookup.credentials, item.imdbId, item.tmdbId, item.tvdbId, kind);
        const std::optional<Json> answer = co_await searching;
        // No answer is passed on as a null pointer, which simklIdFrom turns into no id, and the
        // title search then takes over.
        if (const std::optional<QString> id = SimklEnricher::simklIdFrom(answer ? &*answer : nullptr)) {
            QCoro::Task<std::optional<MediaDetails>> fetching =
                simklFetchById(lookup, *id, anime, item.id, seriesFirst);
            std::optional<MediaDetails> details = co_await fetching;
            if (details)
                co_return details;
        }
    }
    const QString cleaned = MetadataMatch::cleanTitle(item.title);
    if (cleaned.isEmpty())
        co_return std::nullopt;
    const std::optional<int> year = MetadataMatch::guessYear(item);
    // The likeliest kind is searched first, but the other two still follow, so a wrongly
    // classified item can be found by title as well.
    const QStringList kinds = anime    ? QStringList{QStringLiteral("anime"), QStringLiteral("tv"), QStringLiteral("movie")}
                              : series ? QStringList{QStringLiteral("tv"), QStringLiteral("movie"), QStringLiteral("anime")}
                                       : QStringList{QStringLiteral("movie"), QStringLiteral("tv"), QStringLiteral("anime")};
    for (const QString &kind : kinds) {
        QCoro::Task<std::vector<Json>> searching = lookup.client->search(lookup.credentials, cleaned, kind);
        const std::vector<Json> results = co_await searching;
        if (results.empty())
            continue;
        // The first hit is the default, and a hit of the guessed year replaces it. For 2019 and
        // results from 2017, 2019 and 2019 the second is taken; if no year matches, the first
        // stays.
        const Json *pick = &results.front();
        if (year)
            for (const Json &result : results)
                if (sj::integer(&result, "year") == std::optional<std::int64_t>(*year)) {
                    pick = &result;
                    break;
                }
        const std::optional<QString> id = SimklEnricher::simklIdFrom(pick);
        // Just the picked hit is tried for this kind. If it has no id, or its details cannot be
        // fetched below, the search moves on to the next kind rather than to the next hit.
        if (!id)
            continue;
        // The kind whose search found the hit now sets the fetch order, in place of the flags
        // worked out from the item.
        QCoro::Task<std::optional<MediaDetails>> fetching =
            simklFetchById(lookup, *id, kind == QLatin1String("anime"), item.id,
                           kind == QLatin1String("tv") || kind == QLatin1String("anime"));
        std::optional<MediaDetails> details = co_await fetching;
        if (details)
            co_return details;
    }
    co_return std::nullopt;
}

// The first text of several keys of an object.
std::optional<QString> simklFirstText(const Json *object, std::initializer_list<std::string_view> keys) {
    // The order of the keys is their precedence: the first one that gives a text wins.
    for (const std::string_view key : keys)
        if (auto t = sj::text(object, key))
            return t;
    return std::nullopt;
}

} // namespace

// Without a language function the one of MetadataMatch is used. The clock is kept by address, so
// it must outlive the enricher and the calls it started.
SimklEnricher::SimklEnricher(std::shared_ptr<SimklClient> client, CredentialsFn credentials, LanguageFn language,
                             const Clock &clock)
    : m_client(std::move(client)), m_credentials(std::move(credentials)),
      m_language(language ? std::move(language) : LanguageFn(&MetadataMatch::languageCode)), m_clock(&clock) {}

// Asks for the credentials anew on each call, so a sign-in or sign-out shows without rebuilding
// the enricher.
bool SimklEnricher::isAvailable() const {
    return m_credentials().isConfigured();
}

// Not a coroutine itself: credentials and language are read before the coroutine is created, and
// the work then runs on copies. Without configured credentials the result is an empty task and no
// request is made.
QCoro::Task<std::optional<MediaDetails>> SimklEnricher::enrich(MediaItem item, EnrichForce force) {
    SimklLookup lookup{m_client, m_credentials(), QString(), m_clock};
    if (!lookup.credentials.isConfigured())
        return []() -> QCoro::Task<std::optional<MediaDetails>> { co_return std::nullopt; }();
    lookup.language = m_language();
    return simklEnrichItem(std::move(lookup), std::move(item), std::move(force));
}

QCoro::Task<QList<MetadataSearchHit>> SimklEnricher::search(QString query) {
    SimklLookup lookup{m_client, m_credentials(), QString(), m_clock};
    // The lambda captures nothing and gets its data as parameters. Captures would live in the
    // temporary lambda object, which is gone once this statement ends, while parameters are kept
    // in the coroutine's own frame across each suspension.
    return [](SimklLookup lookup, QString query) -> QCoro::Task<QList<MetadataSearchHit>> {
        QList<MetadataSearchHit> hits;
        if (!lookup.credentials.isConfigured() || query.trimmed().isEmpty())
            co_return hits;
        QCoro::Task<std::vector<Json>> searching =
            lookup.client->search(lookup.credentials, query, QStringLiteral("movie"));
        const std::vector<Json> results = co_await searching;
        for (const Json &result : results) {
            const std::optional<QString> title = sj::text(&result, "title");
            std::optional<QString> id = simklIdFrom(&result);
            // A hit without a title could not be shown and one without an id could not be fetched
            // later, so both are dropped.
            if (!title || !id)
                continue;
            MetadataSearchHit hit;
            hit.id = *id;
            hit.title = *title;
            // The search is made for movies, yet the hit's type follows what the result says about
            // itself. Anime is tested first, then tv or show in any letter case; a missing or
            // other value counts as movie.
            const QString endpoint = sj::text(&result, "endpoint_type").value_or(QStringLiteral("movie")).toLower();
            hit.type = endpoint.contains(QLatin1String("anime")) ? QStringLiteral("anime")
                       : endpoint.contains(QLatin1String("tv")) || endpoint.contains(QLatin1String("show"))
                           ? QStringLiteral("tv")
                           : QStringLiteral("movie");
            if (const auto year = sj::integer(&result, "year"))
                hit.year = int(*year);
            hit.posterUrl = lookup.client->posterUrl(sj::text(&result, "poster"));
            hits.append(std::move(hit));
        }
        co_return hits;
    }(std::move(lookup), std::move(query));
}

// Reads the language just when there is something to fetch; a blank id or missing credentials give
// an empty list. What fetchEpisodes throws on a transient failure is not caught, so the awaiting
// caller can tell it from a title without episodes.
QCoro::Task<QList<SeasonEpisodeArt>> SimklEnricher::fetchEpisodeArt(QString simklId, bool anime) {
    SimklLookup lookup{m_client, m_credentials(), QString(), m_clock};
    const QString id = simklId.trimmed();
    if (!lookup.credentials.isConfigured() || id.isEmpty())
        return []() -> QCoro::Task<QList<SeasonEpisodeArt>> { co_return QList<SeasonEpisodeArt>(); }();
    lookup.language = m_language();
    return [](SimklLookup lookup, QString id, bool anime) -> QCoro::Task<QList<SeasonEpisodeArt>> {
        QCoro::Task<std::vector<Json>> fetching =
            lookup.client->fetchEpisodes(lookup.credentials, id, anime, lookup.language);
        const std::vector<Json> entries = co_await fetching;
        co_return mapEpisodes(entries, *lookup.client);
    }(std::move(lookup), id, anime);
}

// Looks in the nested ids object before the object itself, since answers carry the id in either
// place. Null or anything but an object gives none, which lets callers pass a missing answer
// straight in.
std::optional<QString> SimklEnricher::simklIdFrom(const Json *object) {
    if (!object || !object->is_object())
        return std::nullopt;
    const Json *ids = sj::object(object, "ids");
    if (auto id = simklFirstText(ids, {"simkl", "simkl_id"}))
        return id;
    return simklFirstText(object, {"simkl_id", "simkl"});
}

// Accepts a bare key as well as an address and gives none when neither can be read.
std::optional<QString> SimklEnricher::youtubeKey(const std::optional<QString> &text) {
    const QString t = text.value_or(QString()).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // A text of at most 20 characters without a slash or question mark is taken as the key itself,
    // so an 11-character key comes back unchanged and is not parsed as an address.
    if (!t.contains(QLatin1Char('/')) && !t.contains(QLatin1Char('?')) && t.size() <= 20)
        return t;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (auto key = service_json::youtubeKeyOfUrl(t))
        return key;
    const QStringList segments = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Fallback for embed addresses: the path /embed/abc123 splits into "embed" and "abc123", and
    // the segment after "embed" is the key. Nothing after it, or a blank one, gives none.
    const qsizetype embed = segments.indexOf(QStringLiteral("embed"));
    if (embed >= 0 && embed + 1 < segments.size() && !segments[embed + 1].trimmed().isEmpty())
        return segments[embed + 1].trimmed();
    return std::nullopt;
}

// Merges director, cast and crew into one list without repeated names. The list stays in the order
// of adding and is not sorted; the order value of each member carries the wanted position.
QList<CastMember> SimklEnricher::mapCast(const Json &object, const SimklClient &images) {
    QList<CastMember> out;
    QSet<QString> taken;
    // Names are compared trimmed and in lower case, and the first one wins. A director who also
    // appears in the crew therefore keeps the role Director.
    const auto add = [&](const QString &rawName, std::optional<QString> role, std::optional<QString> photo,
                         std::int64_t order) {
        const QString name = rawName.trimmed();
        if (name.isEmpty() || taken.contains(name.toLower()))
            return;
        taken.insert(name.toLower());
        out.append(CastMember{name, std::move(role), std::move(photo), order});
    };
    // Reads at most the first 20 entries, counting skipped ones. An entry is a plain name or an
    // object, whose person may be nested or be the entry itself. The counter moves on just for
    // entries without a numeric order of their own: two plain crew names get -10 and -9.
    const auto addPeople = [&](const Json *list, const std::optional<QString> &defaultRole, std::int64_t start) {
        if (!list || !list->is_array())
            return;
        std::int64_t running = start;
        for (std::size_t i = 0; i < list->size() && i < 20; ++i) {
            const Json &entry = (*list)[i];
            if (entry.is_string()) {
                add(QString::fromStdString(entry.get<std::string>()), defaultRole, std::nullopt, running++);
                continue;
            }
            if (!entry.is_object())
                continue;
            const Json *person = sj::object(&entry, "person");
            if (!person)
                person = &entry;
            const QString name = simklFirstText(person, {"name"}).value_or(sj::text(&entry, "name").value_or(QString()));
            // The role belongs to the entry, not to the nested person, because it describes the
            // part in this title.
            std::optional<QString> role = simklFirstText(&entry, {"character", "job"});
            if (!role)
                role = defaultRole;
            std::optional<QString> photoPath = simklFirstText(person, {"poster", "img"});
            if (!photoPath)
                photoPath = sj::text(&entry, "poster");
            std::optional<QString> photo = images.posterUrl(photoPath, QStringLiteral("_c"));
            const Json *order = sj::at(&entry, "order");
            if (order && order->is_number())
                add(name, std::move(role), std::move(photo), sj::integer(order).value_or(0));
            else
                add(name, std::move(role), std::move(photo), running++);
        }
    };
    // Added before the lists so that this role wins over a later duplicate; -20 lies below the
    // starting values of crew (-10) and cast (0).
    const Json *director = sj::at(&object, "director");
    if (director && director->is_string())
        if (auto name = sj::text(director))
            add(*name, QStringLiteral("Director"), std::nullopt, -20);
    const Json *people = sj::at(&object, "people");
    // A people list takes the place of cast; the two are not merged.
    addPeople(people ? people : sj::at(&object, "cast"), std::nullopt, 0);
    addPeople(sj::at(&object, "crew"), QStringLiteral("Crew"), -10);
    return out;
}

// Maps one detail answer. Fields missing from the answer stay empty or get the fallbacks below, so
// a sparse answer still gives a usable record.
MediaDetails SimklEnricher::mapDetails(const Json &object, const QString &kind, const QString &mediaItemId,
                                       const SimklClient &images, const Clock &clock) {
    const Json *ids = sj::object(&object, "ids");
    MediaDetails d;
    d.simklId = simklFirstText(ids, {"simkl", "simkl_id"});
    if (!d.simklId)
        d.simklId = sj::text(&object, "simkl_id");
    // The kind is part of the id, so the same number under two kinds stays distinct: kind tv and
    // id 4567 give "simkl-tv-4567". Without a SIMKL id the slug is used, then the media item's own
    // id.
    if (d.simklId)
        d.id = QStringLiteral("simkl-") + kind + QLatin1Char('-') + *d.simklId;
    else
        d.id = sj::text(ids, "slug").value_or(mediaItemId);
    d.title = sj::text(&object, "title").value_or(QString());
    d.mediaItemId = mediaItemId;
    d.tmdbId = sj::integer(ids, "tmdb");
    d.imdbId = sj::text(ids, "imdb");
    d.tvdbId = sj::integer(ids, "tvdb");
    d.anilistId = sj::integer(ids, "anilist");
    d.plot = sj::text(&object, "overview");
    d.posterUrl = images.posterUrl(sj::text(&object, "poster"));
    d.backdropUrl = images.fanartUrl(sj::text(&object, "fanart"));
    d.genres = sj::texts(&object, "genres");
    const Json *ratings = sj::object(&object, "ratings");
    // SIMKL's own rating is preferred; the IMDb one fills in when it is missing.
    d.rating = sj::real(sj::object(ratings, "simkl"), "rating");
    if (!d.rating)
        d.rating = sj::real(sj::object(ratings, "imdb"), "rating");
    d.releaseDate = simklFirstText(&object, {"released", "first_aired"});
    d.year = sj::integer(&object, "year");
    // Falls back to the first four characters of the release date: "2014-10-26" gives 2014. A
    // shorter date or one that does not start with a number leaves the year empty.
    if (!d.year && d.releaseDate && d.releaseDate->size() >= 4) {
        bool ok = false;
        const int year = d.releaseDate->left(4).toInt(&ok);
        if (ok)
            d.year = year;
    }
    if (const auto minutes = sj::integer(&object, "runtime"))
        d.runtime = std::chrono::minutes(*minutes);
    d.cast = mapCast(object, images);

    const Json *trailer = sj::at(&object, "trailer");
    if (trailer && trailer->is_string()) {
        d.trailerUrl = sj::text(trailer);
        d.trailerKey = youtubeKey(d.trailerUrl);
    } else if (trailer && trailer->is_object()) {
        d.trailerUrl = sj::text(trailer, "url");
        // A key given outright is preferred to one read from the address.
        d.trailerKey = simklFirstText(trailer, {"youtube", "yt"});
        if (!d.trailerKey)
            d.trailerKey = youtubeKey(d.trailerUrl);
    }
    // Fills just what the single trailer left empty, using the first list entry that has a key;
    // entries without one are passed over. The key is percent-encoded because it becomes a query
    // value of the watch address.
    if (const Json *trailers = sj::array(&object, "trailers"))
        for (const Json &entry : *trailers) {
            if (!entry.is_object())
                continue;
            const std::optional<QString> key = simklFirstText(&entry, {"youtube", "yt"});
            if (!key)
                continue;
            if (!d.trailerKey)
                d.trailerKey = key;
            if (!d.trailerUrl)
                d.trailerUrl = kSimklWatchPage + QString::fromLatin1(QUrl::toPercentEncoding(*key));
            break;
        }

    d.contentRating = sj::text(&object, "certification");
    d.studio = simklFirstText(&object, {"network", "studio"});
    d.originalTitle = simklFirstText(&object, {"title_en", "title_romaji"});
    // Taken from the clock passed in, so a test can fix the time.
    d.updatedAt = DateTime::nowUtc(clock);
    return d;
}

// Keeps regular episodes only, in the order received. Both spellings of the number and season keys
// are understood, the short one first.
QList<SeasonEpisodeArt> SimklEnricher::mapEpisodes(const std::vector<Json> &entries, const SimklClient &images) {
    QList<SeasonEpisodeArt> out;
    for (const Json &entry : entries) {
        if (sj::text(&entry, "type").value_or(QString()).toLower() == QLatin1String("special"))
            continue;
        std::optional<std::int64_t> number = sj::integer(&entry, "episode");
        if (!number)
            number = sj::integer(&entry, "episode_number");
        // Numbering starts at 1, so an entry without a number, or with 0 or less, cannot be
        // matched to an episode and is dropped.
        if (!number || *number < 1)
            continue;
        std::optional<std::int64_t> season = sj::integer(&entry, "season");
        if (!season)
            season = sj::integer(&entry, "season_number");
        // A missing season counts as 1, while an explicit 0 or less is dropped: episode 3 without
        // a season becomes season 1 episode 3, but with season 0 it is skipped.
        if (season.value_or(1) < 1)
            continue;
        SeasonEpisodeArt art;
        art.episodeNumber = int(*number);
        art.seasonNumber = int(season.value_or(1));
        art.title = sj::text(&entry, "title");
        art.overview = simklFirstText(&entry, {"description", "overview"});
        art.stillUrl = images.episodeStillUrl(sj::text(&entry, "img"));
        // A runtime of 0 means no usable value here and leaves the field unset.
        if (const auto minutes = sj::integer(&entry, "runtime"); minutes && *minutes >= 1)
            art.runtime = std::chrono::minutes(*minutes);
        out.append(std::move(art));
    }
    return out;
}

} // namespace kivo
