/*
 * Prepares titles, years and languages for a metadata search and folds the details that come back
 * into items and stored details. The text helpers share patterns from the anonymous namespace,
 * while the language helpers split a locale name into codes before building a tag. The merges go
 * field by field through small pickers, which differ in what counts as lacking: an unset value, a
 * blank text or an empty list. Merges build a new object and leave their inputs alone. Nothing is
 * kept between calls except constant patterns and tables.
 */
#include "services/metadata/metadata_match.h"

#include "core/optional_text.h"
#include "core/text_patterns.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

namespace kivo {
namespace {

// Case matters: two or three capitals and a separator must open the text, so "FR | Dune" matches
// and "Up: Dune" does not. The separators include the full-width colon and the en and em dashes.
// The pattern is anchored, so cleanTitle has to trim the title before matching.
const QRegularExpression &providerPrefix() {
    static const QRegularExpression re(QStringLiteral(
        "^[A-Z]{2,3}[" KIVO_WS "]*[|:\\x{ff1a}\\-\\x{2013}\\x{2014}][" KIVO_WS "]*"));
    return re;
}

// The lazy quantifiers stop at the nearest closing bracket. In "A (x) B (y)" the B survives, where
// a greedy match would swallow it.
const QRegularExpression &bracketedPart() {
    static const QRegularExpression re(QStringLiteral("\\[.*?\\]|\\(.*?\\)"));
    return re;
}

// The word boundaries keep a tag from matching inside a longer word, and the optional hyphen
// accepts both "webdl" and "WEB-DL".
const QRegularExpression &releaseTag() {
    static const QRegularExpression re(
        QStringLiteral("\\b(1080p|720p|2160p|4k|uhd|hdr|hevc|x264|x265|bluray|web-?dl|hdtv)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &dotsAndUnderscores() {
    static const QRegularExpression re(QStringLiteral("[._]+"));
    return re;
}

const QRegularExpression &whiteRun() {
    static const QRegularExpression re(QStringLiteral("[" KIVO_WS "]+"));
    return re;
}

const QRegularExpression &yearWord() {
    static const QRegularExpression re(QStringLiteral("\\b(19|20)\\d{2}\\b"));
    return re;
}

// Whole words only, or "Barcelona" and "Casanova" would count as anime. The pattern is lower-case
// and relies on looksLikeAnime lower-casing its text first.
const QRegularExpression &animeFormatWord() {
    static const QRegularExpression re(QStringLiteral("\\b(?:ona|ova)\\b"));
    return re;
}

// Deprecated language subtags and their preferred values.
QString preferredLanguage(const QString &code) {
    static const QHash<QString, QString> table = {
        {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
        {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"},
        {"cka", "cmr"}, {"cmk", "xch"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"hrr", "jal"},
        {"ibi", "opa"}, {"kgh", "kml"}, {"lcq", "ppr"}, {"mst", "mry"}, {"myt", "mry"}, {"sca", "hle"},
        {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tnf", "prs"}, {"ybd", "rki"}, {"yma", "lrr"},
    };
    // A code that is not in the table comes back unchanged. Keys are lower-case, so the caller
    // must lower-case the code first.
    return table.value(code, code);
}

// Maps withdrawn country codes to their successors, keyed in upper case; other codes pass through
// unchanged.
QString preferredRegion(const QString &code) {
    static const QHash<QString, QString> table = {
        {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
    };
    return table.value(code, code);
}

// The language is filled by parseLocaleName in every case, with "en" as its fallback; an empty
// country means that none was named.
struct LocaleCodes {
    QString language;
    QString country;
};

// "pt_BR.UTF-8", "fr-Latn-CA", "C": language, and country when one is named.
LocaleCodes parseLocaleName(const QString &name) {
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    // Cuts the encoding and the modifier before splitting: "pt_BR.UTF-8" leaves "pt_BR" and
    // "de_DE@euro" leaves "de_DE".
    const QString text = name.trimmed().section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    LocaleCodes codes;
    if (parts.isEmpty())
        return {QStringLiteral("en"), {}};
    codes.language = parts.first().toLower();
    // "C" and "POSIX" name no human language, so they get English like an empty name does.
    if (codes.language == QLatin1String("c") || codes.language == QLatin1String("posix"))
        return {QStringLiteral("en"), {}};
    codes.language = preferredLanguage(codes.language);
    // Takes the first part shaped like a region, two letters or three digits, and skips the rest.
    // In "fr-Latn-CA" the four-letter script is passed over and CA is taken; "es-419" gives 419.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &p = parts[i];
        const bool alphaRegion = p.size() == 2 && p[0].isLetter() && p[1].isLetter();
        const bool numericRegion = p.size() == 3 && p[0].isDigit() && p[1].isDigit() && p[2].isDigit();
        if (alphaRegion || numericRegion) {
            codes.country = preferredRegion(p.toUpper());
            break;
        }
    }
    return codes;
}

LocaleCodes normalizedLocale(const QString &name, int utcOffsetSeconds) {
    LocaleCodes codes = parseLocaleName(name);
    // An offset of zero or more lies east of the Americas: fr-CA at 3600 becomes fr-FR, while at
    // -18000 it stays fr-CA. Only the country changes, which is why languageCodeFor can do without
    // an offset.
    if (codes.language == QLatin1String("fr") && codes.country == QLatin1String("CA") &&
        utcOffsetSeconds >= 0)
        codes.country = QStringLiteral("FR");
    return codes;
}

// The first UI language wins over the locale's own name, because the formatting region may differ
// from the language the user reads. The name serves only when the list is empty.
QString systemLocaleName() {
    const QLocale system = QLocale::system();
    const QStringList preferred = system.uiLanguages();
    return preferred.isEmpty() ? system.name() : preferred.first();
}

// Looks only at whether a value is set, so a set zero or a set empty text in the first still wins
// over the second.
template <typename T> std::optional<T> either(const std::optional<T> &first, const std::optional<T> &second) {
    return first ? first : second;
}

// Blank text counts as lacking here, unlike in either(), and the text returned is trimmed.
std::optional<QString> eitherText(const std::optional<QString> &first, const std::optional<QString> &second) {
    if (auto t = trimmedOrNone(first))
        return t;
    return trimmedOrNone(second);
}

template <typename L> L eitherList(const L &first, const L &second) {
    return first.isEmpty() ? second : first;
}

// Lets fillMissing tell a usable season tree from a bare list of seasons without episodes.
bool anySeasonHasEpisodes(const QList<SeriesSeasonDetails> &seasons) {
    for (const auto &s : seasons)
        if (!s.episodes.isEmpty())
            return true;
    return false;
}

} // namespace

// "FR: Dune.2021.1080p [MULTI]" loses the prefix, then the brackets and the tag, and ends as "Dune
// 2021". The year stays in the title. Removed parts become spaces rather than nothing, so that
// neighbouring words do not join; the last two steps squeeze and trim those spaces.
QString MetadataMatch::cleanTitle(const QString &title) {
    QString t = title.trimmed();
    const auto prefix = providerPrefix().match(t);
    if (prefix.hasMatch())
        t.remove(0, prefix.capturedLength());
    t.replace(bracketedPart(), QStringLiteral(" "));
    t.replace(releaseTag(), QStringLiteral(" "));
    t.replace(dotsAndUnderscores(), QStringLiteral(" "));
    t.replace(whiteRun(), QStringLiteral(" "));
    return t.trimmed();
}

std::optional<int> MetadataMatch::guessYear(const MediaItem &item) {
    if (item.year)
        return static_cast<int>(*item.year);
    // The subtitle comes first because the first match wins: subtitle "2017 · Drama" with title
    // "Blade Runner 2049" gives 2017. The space between them keeps digits at the seam from running
    // together.
    const QString text = item.subtitle.value_or(QString()) + QLatin1Char(' ') + item.title;
    const auto m = yearWord().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The whole match is needed; the capture group holds only the century, 20 for "2017".
    return m.captured(0).toInt();
}

// An AniList id, either in its own field or as a marker within the item id, settles the matter
// before the looser search through genres, tags, group and subtitle. The title is not searched.
bool MetadataMatch::looksLikeAnime(const MediaItem &item) {
    if (item.anilistId)
        return true;
    const QString id = item.id.toLower();
    if (id.contains(QLatin1String("anilist-")) || id.contains(QLatin1String("anilist:")))
        return true;
    const QString text = QStringList{item.genres.join(QLatin1Char(' ')), item.tags.join(QLatin1Char(' ')),
                                     item.group.value_or(QString()), item.subtitle.value_or(QString())}
                             .join(QLatin1Char(' '))
                             .toLower();
    return text.contains(QLatin1String("anime")) || animeFormatWord().match(text).hasMatch();
}

QString MetadataMatch::languageTagFor(const QString &localeName, int utcOffsetSeconds) {
    const LocaleCodes codes = normalizedLocale(localeName, utcOffsetSeconds);
    return codes.country.isEmpty() ? codes.language : codes.language + QLatin1Char('-') + codes.country;
}

QString MetadataMatch::languageCodeFor(const QString &localeName) {
    return parseLocaleName(localeName).language;
}

QString MetadataMatch::languageTag() {
    // The current offset includes daylight saving time and feeds the fr-CA rule in
    // normalizedLocale.
    return languageTagFor(systemLocaleName(), QDateTime::currentDateTime().offsetFromUtc());
}

QString MetadataMatch::languageCode() {
    return languageCodeFor(systemLocaleName());
}

bool MetadataMatch::shouldEnrich(bool enrichMediaServers, MediaOrigin origin) {
    switch (origin) {
    case MediaOrigin::localFile:
        return false;
    case MediaOrigin::jellyfin:
    case MediaOrigin::emby:
    case MediaOrigin::plex:
        return enrichMediaServers;
    // Origins not listed above are enriched whatever the setting says, so a new media-server
    // origin needs its own case to obey it.
    default:
        return true;
    }
}

// One member without a character, or with a real role, makes the cast full enough. An empty list
// never enters the loop and so counts as thin.
bool MetadataMatch::isThinCast(const QList<CastMember> &cast) {
    for (const auto &member : cast) {
        if (!member.character)
            return false;
        const QString c = member.character->trimmed().toLower();
        if (c != QLatin1String("director") && c != QLatin1String("creator"))
            return false;
    }
    return true;
}

MediaItem MetadataMatch::mergeOntoItem(const MediaItem &item, const MediaDetails &details) {
    MediaItemChanges c;
    c.detailsId = details.id;
    c.tmdbId = details.tmdbId;
    c.simklId = trimmedOrNone(details.simklId);
    c.traktId = trimmedOrNone(details.traktId);
    c.imdbId = details.imdbId;
    c.tvdbId = details.tvdbId;
    c.anilistId = details.anilistId;
    c.plot = trimmedOrNone(details.plot);
    c.posterUrl = trimmedOrNone(details.posterUrl);
    c.backdropUrl = trimmedOrNone(details.backdropUrl);
    // The thumbnail follows the poster, so both fields show the same picture after a merge.
    c.thumbnailUrl = c.posterUrl;
    if (!details.genres.isEmpty())
        c.genres = details.genres;
    c.rating = details.rating;
    c.year = details.year;
    c.originalTitle = trimmedOrNone(details.originalTitle);
    c.contentRating = trimmedOrNone(details.contentRating);
    c.studio = trimmedOrNone(details.studio);
    c.releaseDate = trimmedOrNone(details.releaseDate);
    c.trailerUrl = trimmedOrNone(details.youtubeTrailerUrl());
    // Year 2021 with genres Drama, Action and Crime gives "2021 · Drama, Action". With neither
    // year nor genres the subtitle is left unset instead of being set to an empty text.
    QStringList parts;
    if (details.year)
        parts.append(QString::number(*details.year));
    if (!details.genres.isEmpty())
        parts.append(details.genres.mid(0, 2).join(QStringLiteral(", ")));
    if (!parts.isEmpty())
        c.subtitle = parts.join(QStringLiteral(" · "));
    return item.copyWith(c);
}

// Primary values win one by one, so the result can mix both sources, for example a primary plot
// with a fallback poster.
MediaDetails MetadataMatch::fillMissing(const MediaDetails &primary, const MediaDetails &fallback,
                                        const Clock &clock) {
    MediaDetails d;
    d.id = primary.id.isEmpty() ? fallback.id : primary.id;
    d.title = primary.title.isEmpty() ? fallback.title : primary.title;
    d.mediaItemId = either(primary.mediaItemId, fallback.mediaItemId);
    d.tmdbId = either(primary.tmdbId, fallback.tmdbId);
    d.anilistId = either(primary.anilistId, fallback.anilistId);
    d.tvdbId = either(primary.tvdbId, fallback.tvdbId);
    d.rating = either(primary.rating, fallback.rating);
    d.year = either(primary.year, fallback.year);
    d.runtime = either(primary.runtime, fallback.runtime);
    d.trailerUrl = either(primary.trailerUrl, fallback.trailerUrl);
    d.collectionId = either(primary.collectionId, fallback.collectionId);
    d.seasonNumber = either(primary.seasonNumber, fallback.seasonNumber);
    d.episodeNumber = either(primary.episodeNumber, fallback.episodeNumber);
    d.simklId = eitherText(primary.simklId, fallback.simklId);
    d.traktId = eitherText(primary.traktId, fallback.traktId);
    d.imdbId = eitherText(primary.imdbId, fallback.imdbId);
    d.plot = eitherText(primary.plot, fallback.plot);
    d.posterUrl = eitherText(primary.posterUrl, fallback.posterUrl);
    d.backdropUrl = eitherText(primary.backdropUrl, fallback.backdropUrl);
    d.trailerKey = eitherText(primary.trailerKey, fallback.trailerKey);
    d.collectionName = eitherText(primary.collectionName, fallback.collectionName);
    d.contentRating = eitherText(primary.contentRating, fallback.contentRating);
    d.studio = eitherText(primary.studio, fallback.studio);
    d.originalTitle = eitherText(primary.originalTitle, fallback.originalTitle);
    d.releaseDate = eitherText(primary.releaseDate, fallback.releaseDate);
    d.genres = eitherList(primary.genres, fallback.genres);
    d.tags = eitherList(primary.tags, fallback.tags);
    // A thin primary cast gives way only when the fallback has members; otherwise the directors
    // and creators already known would be lost.
    d.cast = isThinCast(primary.cast) && !fallback.cast.isEmpty() ? fallback.cast : primary.cast;
    // Primary seasons win even without episodes. Fallback seasons are taken only if at least one
    // has episodes; failing both, the list stays empty.
    if (!primary.seasons.isEmpty())
        d.seasons = primary.seasons;
    else if (anySeasonHasEpisodes(fallback.seasons))
        d.seasons = fallback.seasons;
    d.updatedAt = DateTime::nowLocal(clock);
    return d;
}

MediaDetails MetadataMatch::overlayPresentation(const MediaDetails &stored, const MediaDetails &fresh,
                                                const Clock &clock) {
    MediaDetails d;
    d.id = fresh.id.isEmpty() ? stored.id : fresh.id;
    d.title = fresh.title.isEmpty() ? stored.title : fresh.title;
    d.tmdbId = either(fresh.tmdbId, stored.tmdbId);
    d.anilistId = either(fresh.anilistId, stored.anilistId);
    d.imdbId = either(fresh.imdbId, stored.imdbId);
    d.tvdbId = either(fresh.tvdbId, stored.tvdbId);
    d.rating = either(fresh.rating, stored.rating);
    d.year = either(fresh.year, stored.year);
    d.runtime = either(fresh.runtime, stored.runtime);
    d.trailerUrl = either(fresh.trailerUrl, stored.trailerUrl);
    d.trailerKey = either(fresh.trailerKey, stored.trailerKey);
    d.collectionId = either(fresh.collectionId, stored.collectionId);
    d.collectionName = either(fresh.collectionName, stored.collectionName);
    d.simklId = eitherText(fresh.simklId, stored.simklId);
    d.traktId = eitherText(fresh.traktId, stored.traktId);
    d.plot = eitherText(fresh.plot, stored.plot);
    d.posterUrl = eitherText(fresh.posterUrl, stored.posterUrl);
    d.backdropUrl = eitherText(fresh.backdropUrl, stored.backdropUrl);
    d.contentRating = eitherText(fresh.contentRating, stored.contentRating);
    d.studio = eitherText(fresh.studio, stored.studio);
    d.originalTitle = eitherText(fresh.originalTitle, stored.originalTitle);
    d.releaseDate = eitherText(fresh.releaseDate, stored.releaseDate);
    d.genres = eitherList(fresh.genres, stored.genres);
    // Any non-empty fresh cast replaces the stored one; the isThinCast test of fillMissing plays
    // no part here.
    d.cast = eitherList(fresh.cast, stored.cast);
    d.tags = eitherList(fresh.tags, stored.tags);
    // From here to the seasons the order of preference is reversed. Stored values win, so a
    // refresh cannot tie the details to another item or episode or replace a season tree; fresh
    // values only fill gaps.
    d.mediaItemId = either(stored.mediaItemId, fresh.mediaItemId);
    d.seasonNumber = either(stored.seasonNumber, fresh.seasonNumber);
    d.episodeNumber = either(stored.episodeNumber, fresh.episodeNumber);
    d.seasons = eitherList(stored.seasons, fresh.seasons);
    d.updatedAt = DateTime::nowLocal(clock);
    return d;
}

} // namespace kivo
