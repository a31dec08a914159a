/*
 * Converts parsed TMDB JSON into search hits and media details. mapMovie and mapTv start from the
 * shared fields, then add what differs between the two kinds, with helpers for people, trailers,
 * ratings and seasons. The typed readers at the end carry the error policy: absent data leaves a
 * field empty, while data of the wrong kind throws and ends the whole mapping. Nothing is kept
 * between calls; the context supplies requested id, language, image base and clock.
 */
#include "services/metadata/tmdb_mapping.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "models/series_info.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo::tmdb {
namespace {

constexpr int kMaxCreators = 3;
constexpr int kMaxActors = 20;
// Creators and directors get negative orders, which put them ahead of actors numbered from 0. The
// end is exclusive, so -20 to -15 gives six places for both groups together.
constexpr qint64 kFirstCrewOrder = -20;
constexpr qint64 kCrewOrderEnd = -14;

// Blank text counts as absent, so callers can fall back with value_or or a plain test. The value
// returned is trimmed.
std::optional<QString> trimmedText(const Json &obj, std::string_view key) {
    auto t = text(obj, key);
    if (!t)
        return std::nullopt;
    QString v = t->trimmed();
    if (v.isEmpty())
        return std::nullopt;
    return v;
}

// Unlike trimmedText, this keeps surrounding spaces and rejects only a truly empty string.
std::optional<QString> nonEmptyText(const Json &obj, std::string_view key) {
    auto t = text(obj, key);
    if (!t || t->isEmpty())
        return std::nullopt;
    return t;
}

std::optional<QString> image(const Json &obj, std::string_view key, const char *size,
                             const DetailsContext &ctx) {
    return TmdbClient::imageUrl(text(obj, key), QLatin1String(size), ctx.imageBase);
}

// "name" of each object of "genres", empty names dropped.
QStringList genresOf(const Json &answer) {
    QStringList genres;
    if (const Json *list = array(answer, "genres"))
        for (const Json &g : *list)
            if (g.is_object())
                if (auto name = text(g, "name"); name && !name->isEmpty())
                    genres.append(*name);
    return genres;
}

// Creators, directors and the first actors, each name once.
QList<CastMember> peopleOf(const Json &answer, bool withCreators, const DetailsContext &ctx) {
    QList<CastMember> people;
    QSet<QString> seen;
    const auto add = [&](const std::optional<QString> &name, std::optional<QString> character,
                         std::optional<QString> portrait, qint64 order) {
        // Names are compared trimmed and lower-cased, and the first entry wins: a director who
        // also acts stays listed as director, without the character.
        const QString n = name.value_or(QString()).trimmed();
        if (n.isEmpty() || seen.contains(n.toLower()))
            return;
        seen.insert(n.toLower());
        people.append(CastMember{n, std::move(character), std::move(portrait), order});
    };
    qint64 counter = kFirstCrewOrder;
    if (withCreators) {
        if (const Json *creators = array(answer, "created_by")) {
            int taken = 0;
            for (const Json &c : *creators) {
                if (!c.is_object())
                    continue;
                // Entries that are no objects were skipped before this count, so they use up none
                // of the three places.
                if (taken++ == kMaxCreators)
                    break;
                add(text(c, "name"), QStringLiteral("Creator"), image(c, "profile_path", "w185", ctx),
                    counter);
                // The place is used even if add dropped the name as blank or repeated, so the
                // orders can have gaps.
                ++counter;
            }
        }
    }
    const Json *credits = object(answer, "credits");
    if (credits && counter < kCrewOrderEnd) {
        if (const Json *crew = array(*credits, "crew")) {
            for (const Json &c : *crew) {
                if (!c.is_object())
                    continue;
                if (text(c, "job").value_or(QString()).trimmed() != QLatin1String("Director"))
                    continue;
                add(text(c, "name"), QStringLiteral("Director"), image(c, "profile_path", "w185", ctx),
                    counter);
                // Directors share the range with creators: after three creators the counter stands
                // at -17 and three directors fit; with none, six do.
                if (++counter >= kCrewOrderEnd)
                    break;
            }
        }
    }
    if (credits) {
        if (const Json *cast = array(*credits, "cast")) {
            int index = 0;
            for (const Json &c : *cast) {
                // Here the count comes before the object check, so the limit covers the first 20
                // entries of the list, usable or not.
                if (index++ == kMaxActors)
                    break;
                if (!c.is_object())
                    continue;
                // Without an order of its own, an actor gets the number of people gathered so far,
                // crew included.
                const qint64 order = integer(c, "order").value_or(people.size());
                add(text(c, "name"), text(c, "character"), image(c, "profile_path", "w185", ctx), order);
            }
        }
    }
    return people;
}

// An official YouTube trailer, else the last trailer, else the first teaser.
std::optional<QString> trailerKeyOf(const Json &answer) {
    const Json *videos = object(answer, "videos");
    const Json *results = videos ? array(*videos, "results") : nullptr;
    if (!results)
        return std::nullopt;
    const Json *winner = nullptr;
    for (const Json &v : *results) {
        if (!v.is_object() || text(v, "site") != QStringLiteral("YouTube"))
            continue;
        const auto type = text(v, "type");
        const bool trailer = type == QStringLiteral("Trailer");
        if (!trailer && type != QStringLiteral("Teaser"))
            continue;
        // Read without the throwing readers: a flag that is missing or no boolean just means the
        // video is not known to be official.
        const Json *official = json::find(v, "official");
        if (trailer && official && official->is_boolean() && official->get<bool>()) {
            winner = &v;
            break;
        }
        // A trailer replaces whatever was held, a teaser only fills an empty place. Teaser A,
        // trailer B, teaser C, trailer D gives A, B, B, D, so D wins unless an official trailer
        // ended the loop earlier.
        if (trailer || !winner)
            winner = &v;
    }
    if (!winner)
        return std::nullopt;
    const Json *key = json::find(*winner, "key");
    if (!key || key->is_null())
        return std::nullopt;
    // The key need not be a string in the answer; textForm turns the value into text.
    return json::textForm(*key);
}

// The first non-blank rating for the country (empty: any country) among the
// entries of a "release_dates" or "content_ratings" list.
std::optional<QString> ratingFor(const Json &results, const QString &country, bool film) {
    for (const Json &entry : results) {
        if (!entry.is_object())
            continue;
        // The entry's code is upper-cased before comparing, so the country passed in has to be
        // upper case already.
        if (!country.isEmpty() && text(entry, "iso_3166_1").value_or(QString()).toUpper() != country)
            continue;
        if (film) {
            // A film's entry holds a list of releases, each with its own certification, while a
            // series has one rating per country. If every certification here is blank, the search
            // goes on to the next entry.
            if (const Json *dates = array(entry, "release_dates"))
                for (const Json &d : *dates)
                    if (d.is_object())
                        if (auto c = trimmedText(d, "certification"))
                            return c;
        } else if (auto r = trimmedText(entry, "rating")) {
            return r;
        }
    }
    return std::nullopt;
}

std::optional<QString> contentRatingOf(const Json &answer, const char *listKey, bool film,
                                       const QString &language) {
    const Json *holder = object(answer, listKey);
    const Json *results = holder ? array(*holder, "results") : nullptr;
    if (!results)
        return std::nullopt;
    // Tried in turn: the language's country, then US, then any. For "de-AT" an Austrian rating
    // wins, a US one is next, and the empty string accepts whichever country comes first with a
    // rating.
    for (const QString &country : {preferredCountry(language), QStringLiteral("US"), QString()})
        if (auto r = ratingFor(*results, country, film))
            return r;
    return std::nullopt;
}

// Entries with a missing or blank name are passed over, so the result is the first usable name and
// not necessarily that of the first entry.
std::optional<QString> firstCompanyName(const Json &answer, std::string_view key) {
    if (const Json *list = array(answer, key))
        for (const Json &c : *list)
            if (c.is_object())
                if (auto name = trimmedText(c, "name"))
                    return name;
    return std::nullopt;
}

QList<SeriesSeasonDetails> seasonsOf(const Json &answer, const DetailsContext &ctx) {
    QList<SeriesSeasonDetails> seasons;
    if (const Json *list = array(answer, "seasons")) {
        for (const Json &s : *list) {
            if (!s.is_object())
                continue;
            // A missing number reads as 0 and is dropped together with season 0, where TMDB keeps
            // specials.
            const qint64 number = integer(s, "season_number").value_or(0);
            if (number < 1)
                continue;
            SeriesSeasonDetails season;
            season.seasonNumber = number;
            // A blank name is replaced by one made from the number, such as "Season 3".
            season.name = trimmedText(s, "name").value_or(QStringLiteral("Season %1").arg(number));
            season.posterUrl = image(s, "poster_path", "w500", ctx);
            seasons.append(season);
        }
    }
    return seasons;
}

// The fields films and series read alike.
MediaDetails commonDetails(const Json &answer, const char *prefix, const DetailsContext &ctx) {
    MediaDetails d;
    // The answer's own id has priority; the requested one fills in when it is missing.
    const qint64 id = integer(answer, "id").value_or(ctx.requestedId);
    // The prefix keeps a film and a series with the same number apart: "tmdb-movie-550" and
    // "tmdb-tv-550".
    d.id = QLatin1String(prefix) + QString::number(id);
    d.tmdbId = id;
    d.mediaItemId = ctx.mediaItemId;
    d.plot = trimmedText(answer, "overview");
    d.posterUrl = image(answer, "poster_path", "w500", ctx);
    d.backdropUrl = image(answer, "backdrop_path", "w780", ctx);
    d.genres = genresOf(answer);
    if (const Json *vote = json::find(answer, "vote_average"))
        d.rating = json::readOptReal(*vote, "vote_average");
    d.trailerKey = trailerKeyOf(answer);
    // The clock is dereferenced unchecked, so a context has to carry one although its default is
    // null.
    d.updatedAt = DateTime::nowLocal(*ctx.clock);
    return d;
}

// An empty id string counts as none, which lets mapMovie go on to its second source.
std::optional<QString> externalImdb(const Json &answer) {
    const Json *ids = object(answer, "external_ids");
    return ids ? nonEmptyText(*ids, "imdb_id") : std::nullopt;
}

} // namespace

std::optional<QString> text(const Json &obj, std::string_view key) {
    const Json *v = json::find(obj, key);
    // The key is passed along with the value to the reader that checks its kind.
    return v ? json::readOptText(*v, key) : std::nullopt;
}

std::optional<qint64> integer(const Json &obj, std::string_view key) {
    const Json *v = json::find(obj, key);
    return v ? json::readOptInt(*v, key) : std::nullopt;
}

const Json *array(const Json &obj, std::string_view key) {
    const Json *v = json::find(obj, key);
    if (!v || v->is_null())
        return nullptr;
    // Null was handled above as absent, so only a real value of another kind gets here and throws.
    if (!v->is_array())
        json::throwWrongKind(key, "a list", *v);
    return v;
}

const Json *object(const Json &obj, std::string_view key) {
    const Json *v = json::find(obj, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_object())
        json::throwWrongKind(key, "an object", *v);
    return v;
}

std::optional<int> yearOf(const std::optional<QString> &date) {
    if (!date || date->size() < 4)
        return std::nullopt;
    // "1999-03-31" gives 1999. Text shorter than four characters, or whose first four do not parse
    // as a number, gives no year.
    bool ok = false;
    const int year = date->left(4).toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

std::optional<TmdbSearchHit> readHit(const Json &entry, const std::optional<QString> &fallbackType,
                                     const QString &imageBase) {
    if (!entry.is_object())
        return std::nullopt;
    // The entry's own type has priority over the caller's fallback, and "movie" applies when
    // neither is there.
    const QString mediaType =
        text(entry, "media_type").value_or(fallbackType.value_or(QStringLiteral("movie")));
    if (mediaType == QLatin1String("person"))
        return std::nullopt;
    // TMDB names films under "title" and series under "name", so both are tried whatever the type
    // says.
    auto title = nonEmptyText(entry, "title");
    if (!title)
        title = nonEmptyText(entry, "name");
    if (!title)
        return std::nullopt;
    const Json *id = json::find(entry, "id");
    // Looked up directly instead of through integer(), so an id of another kind skips this entry
    // rather than throwing.
    if (!id || !id->is_number())
        return std::nullopt;
    const double idValue = std::trunc(id->get<double>());
    // The fraction is already cut off, so 0.5 became 0 and is refused. The upper bound lies below
    // 2^53, up to which a double holds every whole number exactly, and the negated form also
    // refuses NaN.
    if (!(idValue >= 1 && idValue < 9.0e15))
        return std::nullopt;
    auto date = nonEmptyText(entry, "release_date");
    if (!date)
        date = text(entry, "first_air_date");
    TmdbSearchHit hit;
    // An integer is read directly, without the detour over double; 12.0 takes the truncated value.
    hit.id = id->is_number_integer() || id->is_number_unsigned() ? id->get<qint64>() : qint64(idValue);
    hit.title = *title;
    // Whatever is not "tv" becomes "movie", so users of a hit can rely on these two values.
    hit.mediaType = mediaType == QLatin1String("tv") ? QStringLiteral("tv") : QStringLiteral("movie");
    hit.year = yearOf(date);
    hit.posterPath = TmdbClient::imageUrl(text(entry, "poster_path"), QStringLiteral("w500"), imageBase);
    hit.overview = text(entry, "overview");
    return hit;
}

QString preferredCountry(const QString &languageTag) {
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QStringList parts = languageTag.split(separator);
    // "pt-BR" gives BR and "en_gb" gives GB. A lone "de", or a blank second part as in "de-", ends
    // at the default below.
    if (parts.size() >= 2) {
        const QString country = parts[1].trimmed().toUpper();
        if (!country.isEmpty())
            return country;
    }
    return QStringLiteral("US");
}

MediaDetails mapMovie(const Json &answer, const DetailsContext &ctx) {
    MediaDetails d = commonDetails(answer, "tmdb-movie-", ctx);
    d.title = text(answer, "title").value_or(QString());
    d.imdbId = externalImdb(answer);
    // The film answer can carry the IMDb id at its top level too; it is used only if
    // "external_ids" had none.
    if (!d.imdbId)
        d.imdbId = nonEmptyText(answer, "imdb_id");
    d.releaseDate = nonEmptyText(answer, "release_date");
    d.year = yearOf(d.releaseDate);
    // The answer counts in minutes. Without a runtime the field stays as it was.
    if (auto minutes = integer(answer, "runtime"))
        d.runtime = std::chrono::minutes(*minutes);
    // Creators are read for series only, so a film's directors start at -20.
    d.cast = peopleOf(answer, false, ctx);
    // A film outside any collection has null here, which reads as absent and leaves both fields
    // unset.
    if (const Json *collection = object(answer, "belongs_to_collection")) {
        d.collectionId = integer(*collection, "id");
        d.collectionName = text(*collection, "name");
    }
    d.contentRating = contentRatingOf(answer, "release_dates", true, ctx.language);
    d.studio = firstCompanyName(answer, "production_companies");
    d.originalTitle = trimmedText(answer, "original_title");
    return d;
}

MediaDetails mapTv(const Json &answer, const DetailsContext &ctx) {
    MediaDetails d = commonDetails(answer, "tmdb-tv-", ctx);
    d.title = text(answer, "name").value_or(QString());
    d.imdbId = externalImdb(answer);
    if (const Json *ids = object(answer, "external_ids"))
        d.tvdbId = integer(*ids, "tvdb_id");
    d.releaseDate = nonEmptyText(answer, "first_air_date");
    d.year = yearOf(d.releaseDate);
    // Creators take the first places, ahead of any directors.
    d.cast = peopleOf(answer, true, ctx);
    d.seasons = seasonsOf(answer, ctx);
    d.contentRating = contentRatingOf(answer, "content_ratings", false, ctx.language);
    // The network stands in as studio for a series; a production company is used only when no
    // network has a usable name.
    d.studio = firstCompanyName(answer, "networks");
    if (!d.studio)
        d.studio = firstCompanyName(answer, "production_companies");
    d.originalTitle = trimmedText(answer, "original_name");
    return d;
}

} // namespace kivo::tmdb
