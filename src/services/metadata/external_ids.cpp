/*
 * Finds IMDb and TMDB ids in loosely structured input: JSON values of varying type, nested id
 * maps, and free text such as titles, tags and addresses. The map functions try explicit entries
 * first and search text last; the resolved functions prefer a stored id and then search the item's
 * texts. Parsers give nothing instead of failing when the input does not fit. Because text is
 * joined before it is searched, the order of its parts decides which of several ids wins.
 */
#include "services/metadata/external_ids.h"

#include "core/ascii_text.h"
#include "core/json_read.h"
#include "core/text_patterns.h"

#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

constexpr QLatin1String kTmdbDomain("themoviedb.org");
// Nested id maps go no deeper than this.
constexpr int kMaxDepth = 16;

const QRegularExpression &imdbPattern() {
    static const QRegularExpression re(QStringLiteral("(tt\\d{7,8})"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A film or series page, also under a language segment ("/fr/tv/12").
const QRegularExpression &tmdbPagePattern() {
    // Matching stops after the digits, so a page ending in "movie/603-name" gives 603, and a
    // region such as "pt-br" is accepted in the language segment.
    static const QRegularExpression re(QStringLiteral("themoviedb\\.org/(?:[a-z]{2}(?:-[a-z]{2})?/)?(?:movie|tv)/(\\d{1,8})"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &tmdbTagPattern() {
    // Takes "{tmdb-603}", "[tmdb=603]" and a bare "tmdb:603". At least one separator is required,
    // so "tmdb603" does not match; the brackets are optional and need not pair up.
    static const QRegularExpression re(
        QStringLiteral("(?:\\{|\\(|\\[)?tmdb[-_:=/" KIVO_WS "]+(\\d{1,8})(?:\\}|\\)|\\])?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Accepts any number of digits, but only when the id is the entire text.
const QRegularExpression &wholeImdbPattern() {
    static const QRegularExpression re(QStringLiteral("^tt\\d+$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The first entry of `keys` that is present and not null.
const Json *firstPresent(const Json &map, std::initializer_list<const char *> keys) {
    for (const char *k : keys) {
        const auto it = map.find(k);
        if (it != map.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

std::optional<qint64> positiveFromReal(double v) {
    // NaN would pass both range comparisons below, so it has to be stopped here.
    if (!std::isfinite(v))
        return std::nullopt;
    // Cuts the fraction off: 603.9 gives 603, and 0.5 becomes 0 and is refused. The upper bound
    // lies just under the largest qint64, because casting a real outside that range is undefined.
    const double t = std::trunc(v);
    if (t < 1.0 || t > 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<qint64> positiveInt(const Json &value, int depth) {
    if (value.is_number_integer()) {
        const auto v = value.get<long long>();
        return v > 0 ? std::optional<qint64>(v) : std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto v = value.get<unsigned long long>();
        return v > 0 && v <= static_cast<unsigned long long>(INT64_MAX) ? std::optional<qint64>(qint64(v))
                                                                        : std::nullopt;
    }
    if (value.is_number_float())
        return positiveFromReal(value.get<double>());
    if (value.is_string())
        return ExternalIds::parsePositiveInt(json::toQString(value.get_ref<const std::string &>()));
    // Follows only the first non-null key, with no return to the others if it fails: {"tmdb":
    // {"id": 603}} goes down two levels to 603. The depth limit bounds the recursion on deeply
    // nested input.
    if (value.is_object() && depth < kMaxDepth) {
        const Json *entry = firstPresent(value, {"tmdb", "tmdbId", "tmdb_id", "id"});
        return entry ? positiveInt(*entry, depth + 1) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> imdbOf(const Json &value, int depth) {
    if (value.is_object()) {
        // Objects at the limit give nothing, which bounds the recursion just as for the numeric
        // ids.
        if (depth >= kMaxDepth)
            return std::nullopt;
        const Json *entry = firstPresent(value, {"imdb", "imdbId", "imdb_id", "id"});
        return entry ? imdbOf(*entry, depth + 1) : std::nullopt;
    }
    if (value.is_null())
        return std::nullopt;
    // Other types go through their text form; a plain number holds no "tt" and so gives no id.
    return ExternalIds::parseImdb(json::textForm(value));
}

// The texts among `values`, in order, joined with single spaces.
QString joinedText(std::initializer_list<const std::optional<QString> *> head, const QStringList &tags,
                   std::initializer_list<const std::optional<QString> *> tail = {}) {
    QStringList parts;
    for (const auto *v : head)
        if (*v)
            parts.append(**v);
    parts.append(tags);
    for (const auto *v : tail)
        if (*v)
            parts.append(**v);
    return parts.join(QLatin1Char(' '));
}

// Whether one of the texts holds one of the words. A word holds no blank, so
// it is in the joined text only when it is in one of them: most items are
// rejected before anything is joined.
bool anyHolds(std::initializer_list<const std::optional<QString> *> values, const QStringList &tags,
              std::initializer_list<const char *> lowerWords) {
    for (const auto *v : values)
        if (*v && containsAsciiCaseless(**v, lowerWords))
            return true;
    for (const QString &tag : tags)
        if (containsAsciiCaseless(tag, lowerWords))
            return true;
    return false;
}

bool holdsTmdbAddress(const QString &text) {
    return text.contains(kTmdbDomain, Qt::CaseInsensitive);
}

constexpr std::initializer_list<const char *> kNestedIdMaps = {"ids", "externalIds", "external_ids"};

// The first id of the map's own entries `keys` (each parsed), else of the
// first-present `nestedKeys` entry of its nested id maps.
template <typename Parse>
auto idFromEntries(const Json &map, std::initializer_list<const char *> keys,
                   std::initializer_list<const char *> nestedKeys, Parse parse) -> decltype(parse(map)) {
    // Looking up a key needs an object; anything else simply has no id.
    if (!map.is_object())
        return std::nullopt;
    for (const char *key : keys) {
        const auto it = map.find(key);
        if (it == map.end())
            continue;
        // An entry that does not parse lets the next key have its turn, so a blank "imdbId" does
        // not hide a good "imdb_id".
        if (auto id = parse(*it))
            return id;
    }
    for (const char *key : kNestedIdMaps) {
        const auto it = map.find(key);
        if (it == map.end() || !it->is_object())
            continue;
        // Within one nested map only the first non-null entry is parsed; if that fails, the search
        // moves on to the next nested map.
        if (const Json *entry = firstPresent(*it, nestedKeys))
            if (auto id = parse(*entry))
                return id;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> ExternalIds::imdbFromText(QStringView text) {
    // The pattern needs "tt" (no other letter matches it caselessly): most texts
    // are rejected without a match.
    if (!containsAsciiCaseless(text, "tt"))
        return std::nullopt;
    const auto m = imdbPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLower();
}

std::optional<qint64> ExternalIds::tmdbFromText(QStringView text) {
    // Both patterns need one of these words: most texts are rejected without a match.
    if (!containsAsciiCaseless(text, {"tmdb", "themoviedb"}))
        return std::nullopt;
    // The page address takes precedence wherever it stands: a text with "tmdb-5" followed by a
    // film page 603 gives 603.
    auto m = tmdbPagePattern().match(text);
    if (!m.hasMatch())
        m = tmdbTagPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // At most eight digits were captured, so the conversion cannot overflow.
    return m.captured(1).toLongLong();
}

std::optional<qint64> ExternalIds::parsePositiveInt(QStringView input) {
    const QStringView text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return std::nullopt;
    bool ok = false;
    // Whole numbers are read first because a double loses exactness for large ones. A negative
    // integer ends here; only text that is no 64-bit integer, such as "603.0" or "1e3", is tried
    // as a real.
    const qint64 asInt = text.toLongLong(&ok);
    if (ok)
        return asInt > 0 ? std::optional<qint64>(asInt) : std::nullopt;
    const double asReal = text.toDouble(&ok);
    if (ok)
        return positiveFromReal(asReal);
    return std::nullopt;
}

std::optional<qint64> ExternalIds::parsePositiveInt(const Json &value) {
    return positiveInt(value, 0);
}

std::optional<QString> ExternalIds::parseImdb(QStringView input) {
    const QStringView text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("null") || !containsAsciiCaseless(text, "tt"))
        return std::nullopt;
    // Finds an id inside longer text first. The whole-text pattern then admits lengths the search
    // does not, so "TT12345" gives "tt12345".
    if (auto found = imdbFromText(text))
        return found;
    if (wholeImdbPattern().match(text).hasMatch())
        return text.toString().toLower();
    return std::nullopt;
}

std::optional<QString> ExternalIds::parseImdb(const Json &value) {
    return imdbOf(value, 0);
}

std::optional<QString> ExternalIds::imdbFromMap(const Json &map, const std::optional<QString> &title,
                                                const ImdbHints &hints) {
    const auto parse = [](const Json &v) { return parseImdb(v); };
    if (auto id = idFromEntries(map, {"imdbId", "imdb_id", "imdb"}, {"imdb", "imdbId", "imdb_id"}, parse))
        return id;
    // Reached only when the map itself gives no id; an id in the hint id wins over one in the
    // title, and the title over the tags.
    return imdbFromText(joinedText({&hints.id, &title}, hints.tags));
}

std::optional<qint64> ExternalIds::tmdbFromMap(const Json &map, const TmdbHints &hints) {
    const auto parse = [](const Json &v) { return parsePositiveInt(v); };
    if (auto id = idFromEntries(map, {"tmdbId", "tmdb_id", "tmdb"}, {"tmdb", "tmdbId", "tmdb_id"}, parse))
        return id;
    if (map.is_object()) {
        for (const char *key : {"kinopoisk_url", "tmdb_url", "movie_url", "url"}) {
            const auto it = map.find(key);
            if (it == map.end() || !it->is_string())
                continue;
            const QString text = json::toQString(it->get_ref<const std::string &>());
            // The keys are generic, so a value counts only when it names the TMDB domain; numbers
            // in other addresses are not taken for ids.
            if (!holdsTmdbAddress(text))
                continue;
            if (auto id = tmdbFromText(text))
                return id;
        }
    }
    // The play address joins the search only when it names the TMDB domain, so a stray "tmdb-5" in
    // a stream address is not read as an id. The poster address is searched without that
    // condition, but ahead of the play address.
    std::optional<QString> playUrl;
    if (hints.playUrl && holdsTmdbAddress(*hints.playUrl))
        playUrl = hints.playUrl;
    return tmdbFromText(joinedText({&hints.id, &hints.title}, hints.tags, {&hints.posterUrl, &playUrl}));
}

std::optional<QString> ExternalIds::resolvedImdbId(const QString &id, const std::optional<QString> &imdbId,
                                                   const std::optional<QString> &originalTitle,
                                                   const std::optional<QString> &title,
                                                   const QStringList &tags) {
    const QString stored = imdbId ? imdbId->trimmed() : QString();
    if (!stored.isEmpty()) {
        if (auto found = imdbFromText(stored))
            return found;
        // A stored value that holds no recognised id is still returned, in lower case, and the
        // other texts are not searched.
        return stored.toLower();
    }
    // Wrapped in an optional because the helpers take pointers to optional texts.
    const std::optional<QString> itemId = id;
    if (!anyHolds({&title, &originalTitle, &itemId}, tags, {"tt"}))
        return std::nullopt;
    // Here the title comes first and the item id after both titles, unlike in imdbFromMap, where
    // the id leads.
    return imdbFromText(joinedText({&title, &originalTitle, &itemId}, tags));
}

std::optional<qint64> ExternalIds::resolvedTmdbId(const QString &id,
                                                  const std::optional<QString> &originalTitle,
                                                  const std::optional<QString> &title,
                                                  std::optional<qint64> tmdbId, const QStringList &tags) {
    // A stored zero or negative id counts as missing and lets the texts be searched.
    if (tmdbId && *tmdbId > 0)
        return tmdbId;
    const std::optional<QString> itemId = id;
    // The cheap word check spares the joining and pattern matching for items that cannot hold a
    // TMDB id.
    if (!anyHolds({&title, &originalTitle, &itemId}, tags, {"tmdb", "themoviedb"}))
        return std::nullopt;
    return tmdbFromText(joinedText({&title, &originalTitle, &itemId}, tags));
}

} // namespace kivo
