/*
 * Maps the playback state to the text lines, activity type, times and artwork of a presence.
 * fromPlayback is the entry: without an item it returns the browsing snapshot, otherwise it picks
 * the private or the open wording by hideTitle, clamps both lines and derives the times from the
 * clock value it is given. seriesName and episodeTitle read the item's subtitle and title to feed
 * the episode lines. The comparisons on the snapshot let a caller skip a send that would change
 * nothing noticeable.
 */
#include "services/discord/discord_presence_mapper.h"

#include "core/stable_hash.h"
#include "models/media_item.h"
#include "services/discord/discord_presence_artwork.h"
#include "services/discord/discord_presence_copy.h"

#include <QRegularExpression>

namespace kivo {

namespace {

const QString kSeriesSeparator = QStringLiteral(" · ");

QString optionalSeconds(const std::optional<std::int64_t> &v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

// Two absent times are equal, and one absent time is a difference, so a time that appears or
// vanishes counts as a change. The bound is strict: 100 and 102 match, 100 and 103 do not.
bool withinTolerance(const std::optional<std::int64_t> &a, const std::optional<std::int64_t> &b) {
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    return std::llabs(*a - *b) < DiscordPresenceSnapshot::kToleranceSeconds;
}

bool isLiveLike(const MediaItem &item) {
    return item.kind == MediaKind::live || item.kind == MediaKind::catchup;
}

QString detailsFor(const DiscordPresenceCopy &copy, const MediaItem &item) {
    if (isLiveLike(item)) {
        // The channel name wins over the title. If it is blank after trimming, the title takes its
        // place, then the generic live TV text.
        QString name = (item.channelName ? *item.channelName : item.title).trimmed();
        if (name.isEmpty())
            name = item.title.trimmed();
        return name.isEmpty() ? copy.liveTv : name;
    }
    // An episode without a usable series name falls through to its own title.
    if (item.isEpisode())
        if (const auto series = DiscordPresenceMapper::seriesName(item))
            return *series;
    const QString title = item.title.trimmed();
    return title.isEmpty() ? copy.appName : title;
}

// Pads but does not cut: 3 gives "03", 112 stays "112".
QString twoDigits(std::int64_t n) {
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

QString stateFor(const DiscordPresenceCopy &copy, const MediaItem &item, bool playing) {
    if (item.kind == MediaKind::live)
        return playing ? copy.live : copy.livePaused;
    if (item.kind == MediaKind::catchup)
        return playing ? copy.catchup : copy.catchupPaused;
    const QString status = playing ? copy.playing : copy.paused;
    // One known number is enough for a code. A missing season reads as 1 and a missing episode as
    // 0, so episode 5 alone gives "S01E05" and season 2 alone "S02E00".
    if (item.isEpisode() && (item.seasonNumber || item.episodeNumber)) {
        const QString code = QStringLiteral("S") + twoDigits(item.seasonNumber.value_or(1)) + QStringLiteral("E") +
                             twoDigits(item.episodeNumber.value_or(0));
        if (const auto title = DiscordPresenceMapper::episodeTitle(item))
            return copy.episodeTitleStatus(code, *title, status);
        return copy.episodeStatus(code, status);
    }
    return status;
}

QString privateDetailsFor(const DiscordPresenceCopy &copy, const MediaItem &item) {
    if (isLiveLike(item))
        return copy.privateLiveTv;
    return item.isAudioOnly() ? copy.privateListening : copy.privateWatching;
}

// Catch-up gets the plain playing and paused texts here, although its private details line is the
// live TV one.
QString privateStateFor(const DiscordPresenceCopy &copy, const MediaItem &item, bool playing) {
    if (item.kind == MediaKind::live)
        return playing ? copy.live : copy.livePaused;
    return playing ? copy.playing : copy.paused;
}

} // namespace

QString discordPresenceActivityName(DiscordPresenceActivity activity) {
    return activity == DiscordPresenceActivity::listening ? QStringLiteral("listening") : QStringLiteral("watching");
}

QString DiscordPresenceArt::toString() const {
    return QStringLiteral("DiscordPresenceArt(url=") + url.value_or(QStringLiteral("null")) +
           QStringLiteral(" small=") + (small ? QStringLiteral("true") : QStringLiteral("false")) +
           QLatin1Char(')');
}

DiscordPresenceSnapshot DiscordPresenceSnapshot::browsing(const DiscordPresenceCopy &copy) {
    DiscordPresenceSnapshot s;
    s.details = copy.browsing;
    s.state = QStringLiteral("KIVO");
    return s;
}

// An absent other gives false, so nothing counts as unchanged before the first send.
bool DiscordPresenceSnapshot::matchesWithinTolerance(const std::optional<DiscordPresenceSnapshot> &other) const {
    return other && details == other->details && state == other->state && activity == other->activity &&
           art == other->art && withinTolerance(start, other->start) && withinTolerance(end, other->end);
}

// Hashes the text form, which holds every field, so equal snapshots hash alike. Snapshots that
// match only within the tolerance differ in that text, so this hash belongs with operator== and
// not with matchesWithinTolerance.
std::size_t DiscordPresenceSnapshot::hash() const {
    return std::size_t(fnv1a64(QStringView(toString())));
}

QString DiscordPresenceSnapshot::toString() const {
    return QStringLiteral("DiscordPresenceSnapshot(") + details + QStringLiteral(" | ") + state + QLatin1Char(' ') +
           discordPresenceActivityName(activity) + QStringLiteral(" start=") + optionalSeconds(start) +
           QStringLiteral(" end=") + optionalSeconds(end) + QStringLiteral(" art=") + art.toString() +
           QLatin1Char(')');
}

QString DiscordPresenceMapper::clamp(const QString &text) {
    if (text.size() <= kMaxTextLength)
        return text;
    // One unit is reserved for the ellipsis. A text of 200 units keeps the units 0 to 126; if unit
    // 126 is a high surrogate, its other half would be cut off, so it is dropped as well.
    qsizetype keep = kMaxTextLength - 1;
    if (text.at(keep - 1).isHighSurrogate())
        keep -= 1;
    return text.left(keep) + QStringLiteral("…");
}

std::optional<QString> DiscordPresenceMapper::seriesName(const MediaItem &item) {
    const QString subtitle = item.subtitle.value_or(QString()).trimmed();
    if (subtitle.isEmpty())
        return std::nullopt;
    // The part before the first separator is the series: "Dark · S01E02" gives "Dark".
    const qsizetype cut = subtitle.indexOf(kSeriesSeparator);
    if (cut >= 0) {
        const QString before = subtitle.left(cut).trimmed();
        return before.isEmpty() ? std::nullopt : std::optional<QString>(before);
    }
    // A subtitle that only repeats the title names no series; the details line then uses the
    // title.
    if (subtitle.compare(item.title.trimmed(), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return subtitle;
}

std::optional<QString> DiscordPresenceMapper::episodeTitle(const MediaItem &item) {
    // Matches titles that are nothing but an episode code or number, such as "S1E2", "Ep. 4" or
    // "12", which would only repeat the code already in the line. The anchors leave "Episode 4:
    // Home" a real title, and the limit of three digits keeps "1984".
    static const QRegularExpression code(
        QStringLiteral(R"(^(s\s*\d{1,3}\s*[ex]\s*\d{1,3}|episode\s*\d+|ep\.?\s*\d+|\d{1,3})$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QString title = item.title.trimmed();
    if (title.isEmpty())
        return std::nullopt;
    if (const auto series = seriesName(item); series && title.compare(*series, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (code.match(title).hasMatch())
        return std::nullopt;
    return title;
}

DiscordPresenceSnapshot DiscordPresenceMapper::fromPlayback(const DiscordPresenceCopy &copy, ms duration,
                                                            bool hasItem, bool hideTitle, const MediaItem *item,
                                                            bool playing, ms position,
                                                            std::optional<std::int64_t> sessionStartedAt,
                                                            std::int64_t nowSeconds,
                                                            const QStringList *publicHosts) {
    if (!hasItem || !item)
        return DiscordPresenceSnapshot::browsing(copy);
    DiscordPresenceSnapshot s;
    s.art = publicHosts ? DiscordPresenceArtwork::resolve(hideTitle, *item, *publicHosts)
                        : DiscordPresenceArtwork::resolve(hideTitle, *item);
    s.activity = item->isAudioOnly() ? DiscordPresenceActivity::listening : DiscordPresenceActivity::watching;
    s.details = clamp(hideTitle ? privateDetailsFor(copy, *item) : detailsFor(copy, *item));
    s.state = clamp(hideTitle ? privateStateFor(copy, *item, playing) : stateFor(copy, *item, playing));

    // Live playback has no end, so only the elapsed time is given, counted from the session start
    // or from now if there is none. While paused, no times are set for any kind, since Discord
    // would keep counting.
    if (item->kind == MediaKind::live) {
        if (playing)
            s.start = sessionStartedAt.value_or(nowSeconds);
    } else if (playing) {
        const std::int64_t pos = std::max<std::int64_t>(0, position.count()) / 1000;
        const std::int64_t dur = duration.count() / 1000;
        // Both times are set so that the bar stands at the playback position: with now 1000,
        // position 60 s and duration 300 s, start is 940 and end is 1240. A negative position
        // counts as zero. A position past the duration gets no end, which would already lie in the
        // past.
        if (duration.count() > 0 && duration.count() >= std::max<std::int64_t>(0, position.count())) {
            s.start = nowSeconds - pos;
            s.end = *s.start + dur;
        } else if (position.count() > 0) {
            // The duration is unknown or already passed, so only the elapsed time is shown.
            s.start = nowSeconds - pos;
        }
    }
    return s;
}

} // namespace kivo
