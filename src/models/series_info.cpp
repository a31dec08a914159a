/*
 * Reads episode air dates from JSON and answers questions about episodes and whole series. Dates
 * arrive as epoch counts, ISO text or date-times, and each readable form ends in calendarDate(),
 * so later comparisons deal with plain calendar days. The series counts and the episode lookup
 * walk the seasons in stored order and rely on the per-episode checks.
 */
#include "models/series_info.h"

#include "core/errors.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <cmath>
#include <tuple>

namespace kivo {

namespace {

// Equals 100 million days in milliseconds and lies well inside the 64-bit range, so a count that
// passes this limit converts to an integer without overflow.
constexpr double kMaxEpochMs = 8'640'000'000'000'000.0;

std::optional<DateTime> fromEpochCount(double count) {
    const double n = std::trunc(count);
    // Written as a negated test so that NaN is turned away along with zero and negative counts;
    // 0.5 truncates to 0 and gives nothing too.
    if (!(n > 0))
        return std::nullopt;
    // 1700000000 is read as seconds and becomes 1700000000000 ms, a day in November 2023. The
    // seconds branch reaches at most 10^15 ms, so the range error below can only come from a
    // milliseconds count.
    const double ms = n <= 1e12 ? n * 1000.0 : n;
    if (ms > kMaxEpochMs)
        throw DecodeError(QStringLiteral("air date out of range: %1").arg(count, 0, 'f', 0));
    const auto f = DateTime::fromMsSinceEpoch(static_cast<std::int64_t>(ms), true).fields();
    return SeriesEpisode::calendarDate(f.year, f.month, f.day);
}

// Decimal digits with an optional sign, or hexadecimal digits after "0x".
std::optional<double> integerText(const QString &text) {
    bool ok = false;
    const qlonglong decimal = text.toLongLong(&ok, 10);
    if (ok)
        return static_cast<double>(decimal);
    // The sign is taken off first so that the "0x" prefix can be recognised behind it: "-0x10"
    // gives -16. A bare "0x" has no digits and is not a number.
    QString body = text;
    bool negative = false;
    if (body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('+'))) {
        negative = body.startsWith(QLatin1Char('-'));
        body = body.mid(1);
    }
    if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && body.size() > 2) {
        const qulonglong hex = body.mid(2).toULongLong(&ok, 16);
        if (ok)
            return negative ? -static_cast<double>(hex) : static_cast<double>(hex);
    }
    // Digits beyond the 64-bit range are still a count.
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    // "99999999999999999999" ends up here as about 1e20, which fromEpochCount() then reports as
    // out of range instead of the text passing for an unreadable date.
    if (digits.match(text).hasMatch())
        return text.toDouble();
    return std::nullopt;
}

bool blank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

} // namespace

std::optional<DateTime> SeriesEpisode::calendarDate(int year, int month, int day) {
    DateTime::Fields f;
    f.year = year;
    f.month = month;
    f.day = day;
    return DateTime::fromFields(f, false);
}

std::optional<DateTime> SeriesEpisode::parseAirDate(const DateTime &value) {
    const auto f = value.fields();
    return calendarDate(f.year, f.month, f.day);
}

std::optional<DateTime> SeriesEpisode::parseAirDate(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_number())
        return fromEpochCount(value.get<double>());
    const QString text = json::textForm(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Counts are tried before ISO text, so a text made up of digits alone is taken as a count, not
    // as a date.
    if (const auto count = integerText(text))
        return fromEpochCount(*count);
    // Cutting "2024-03-05T23:30:00Z" to "2024-03-05" keeps the written day, whatever the time or
    // zone behind it.
    auto parsed = DateTime::parseIso(QStringView(text).left(10));
    if (!parsed)
        parsed = DateTime::parseIso(text);
    if (!parsed)
        return std::nullopt;
    return parseAirDate(*parsed);
}

QString SeriesEpisode::shortLabel() const {
    auto pad = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QLatin1Char('S') + pad(seasonNumber) + QLatin1Char('E') + pad(episodeNumber);
}

bool SeriesEpisode::isUpcoming(const Clock &clock) const {
    if (!airDate)
        return false;
    const auto a = airDate->fields();
    const auto t = DateTime::nowLocal(clock).fields();
    // Tuples compare year, then month, then day, so the time of day plays no part and an episode
    // airing today is not upcoming.
    return std::tie(a.year, a.month, a.day) > std::tie(t.year, t.month, t.day);
}

bool SeriesEpisode::needsPlaybackResolve() const {
    if (!blank(playUrl))
        return false;
    for (const EpisodePlayVariant &v : playVariants) {
        if (!v.playUrl.trimmed().isEmpty())
            return false;
    }
    return true;
}

QList<EpisodePlayVariant> SeriesEpisode::effectiveVariants() const {
    // Existing variants are returned as they are, even those with a blank address; the episode's
    // own address matters only when there are none.
    if (!playVariants.isEmpty())
        return playVariants;
    if (blank(playUrl))
        return {};
    EpisodePlayVariant v;
    v.id = id;
    v.label = blank(resolution) ? QStringLiteral("Default") : resolution->trimmed();
    v.playUrl = playUrl->trimmed();
    v.resolution = resolution;
    v.torrentFile = torrentFile;
    v.httpHeaders = httpHeaders;
    return {v};
}

// An empty change keeps the old value, so an optional field can be replaced but not cleared. The
// variants can be emptied by passing an empty list.
SeriesEpisode SeriesEpisode::copyWith(const SeriesEpisodeChanges &c) const {
    SeriesEpisode e = *this;
    if (c.title)
        e.title = *c.title;
    if (c.plot)
        e.plot = c.plot;
    if (c.thumbnailUrl)
        e.thumbnailUrl = c.thumbnailUrl;
    if (c.duration)
        e.duration = c.duration;
    if (c.airDate)
        e.airDate = c.airDate;
    if (c.playUrl)
        e.playUrl = c.playUrl;
    if (c.torrentFile)
        e.torrentFile = c.torrentFile;
    if (c.resolution)
        e.resolution = c.resolution;
    if (c.playVariants)
        e.playVariants = *c.playVariants;
    return e;
}

qsizetype SeriesInfo::episodeCount() const {
    qsizetype n = 0;
    for (const SeriesSeason &s : seasons)
        n += s.episodes.size();
    return n;
}

qsizetype SeriesInfo::upcomingEpisodeCount(const Clock &clock) const {
    qsizetype n = 0;
    for (const SeriesSeason &s : seasons) {
        for (const SeriesEpisode &e : s.episodes)
            n += e.isUpcoming(clock) ? 1 : 0;
    }
    return n;
}

// Both counts visit the same episodes, so the difference is exactly those for which isUpcoming()
// is false.
qsizetype SeriesInfo::airedEpisodeCount(const Clock &clock) const {
    return episodeCount() - upcomingEpisodeCount(clock);
}

std::optional<SeriesEpisode> SeriesInfo::episodeAt(std::int64_t season, std::int64_t episode) const {
    for (const SeriesSeason &s : seasons) {
        if (s.seasonNumber != season)
            continue;
        for (const SeriesEpisode &e : s.episodes) {
            if (e.episodeNumber == episode)
                return e;
        }
    }
    return std::nullopt;
}

} // namespace kivo
