/*
 * Recognises media items that merely stand for a tracker or watchlist entry and tells which
 * service they came from. Each service has a mark function that looks at tags and id prefixes, and
 * shellService asks them in a fixed order and takes the first that holds. The public tests combine
 * those marks with the condition that the item has no play address. Nothing is stored, and the
 * item is only read.
 */
#include "services/trackers/tracker_list_shell.h"

#include "models/media_item.h"
#include "models/media_item_marks.h"

#include <QRegularExpression>

namespace kivo {

namespace {

enum class ShellService { none, simkl, trakt, plex, letterboxd, serializd, betaseries };

// All three conditions are needed; an id of nothing but spaces counts as missing. Such an item
// stays out of plexMark even with a Plex watchlist tag.
bool isPlexServerItem(const MediaItem &item) {
    return item.origin == MediaOrigin::plex && item.serverItemId && !item.serverItemId->trimmed().isEmpty() &&
           item.sourceId && !item.sourceId->trimmed().isEmpty();
}

bool noPlayUrl(const MediaItem &item) {
    return item.playUrl.trimmed().isEmpty();
}

// The rows of the shell table, each without the play-address condition.
bool simklWatchingMark(const MediaItem &item) {
    // A plan or watchlist tag wins over a watching tag: an item tagged both "simkl-watching" and
    // "trakt-watchlist" is not a watching item.
    if (mediaItemHasTag(item, "simkl-plantowatch") || mediaItemHasTag(item, "trakt-watchlist") ||
        mediaItemHasTag(item, "plex-watchlist"))
        return false;
    return mediaItemHasTag(item, "simkl-watching") || mediaItemIdStarts(item, "simkl:");
}
bool simklPlanMark(const MediaItem &item) {
    return mediaItemHasTag(item, "simkl-plantowatch") || mediaItemIdStarts(item, "simkl-plan:");
}
bool traktMark(const MediaItem &item) {
    return mediaItemHasTag(item, "trakt-watchlist") || mediaItemIdStarts(item, "trakt:");
}
bool plexMark(const MediaItem &item) {
    return (mediaItemHasTag(item, "plex-watchlist") || mediaItemIdStarts(item, "plex-watchlist:")) && !isPlexServerItem(item);
}
bool serializdMark(const MediaItem &item) {
    return mediaItemHasTag(item, "serializd-watching") || mediaItemHasTag(item, "serializd-watchlist") ||
           mediaItemIdStarts(item, "serializd:");
}
bool betaseriesMark(const MediaItem &item) {
    return mediaItemHasTag(item, "betaseries-watching") || mediaItemHasTag(item, "betaseries-plan") ||
           mediaItemIdStarts(item, "betaseries:") || mediaItemIdStarts(item, "betaseries-plan:");
}
bool letterboxdMark(const MediaItem &item) {
    return mediaItemHasTag(item, "letterboxd-watchlist") || mediaItemIdStarts(item, "letterboxd:");
}

// The service of the first row that holds; plan-to-watch, Trakt and Plex
// marks come before a SIMKL watching mark.
ShellService shellService(const MediaItem &item) {
    if (simklPlanMark(item))
        return ShellService::simkl;
    if (traktMark(item))
        return ShellService::trakt;
    if (plexMark(item))
        return ShellService::plex;
    if (letterboxdMark(item))
        return ShellService::letterboxd;
    if (serializdMark(item))
        return ShellService::serializd;
    if (betaseriesMark(item))
        return ShellService::betaseries;
    // Asked last because the mark checks other services' tags but not their id prefixes. An item
    // with the id "trakt:5" and the tag "simkl-watching" passes it too, but has already been
    // returned as Trakt above.
    if (simklWatchingMark(item))
        return ShellService::simkl;
    return ShellService::none;
}

} // namespace

bool isSimklWatchingShell(const MediaItem &item) {
    return noPlayUrl(item) && simklWatchingMark(item);
}

bool isSimklPlanShell(const MediaItem &item) {
    return noPlayUrl(item) && simklPlanMark(item);
}

bool isTrackerListShell(const MediaItem &item) {
    return noPlayUrl(item) && shellService(item) != ShellService::none;
}

QString trackerShellSourceLabel(const MediaItem &item) {
    // The play address is not looked at, so a playable item with a service's mark still gets that
    // service's name. Callers that need a placeholder have to ask isTrackerListShell as well.
    switch (shellService(item)) {
    case ShellService::simkl:
        return QStringLiteral("SIMKL");
    case ShellService::trakt:
        return QStringLiteral("Trakt");
    case ShellService::plex:
        return QStringLiteral("Plex");
    case ShellService::letterboxd:
        return QStringLiteral("Letterboxd");
    case ShellService::serializd:
        return QStringLiteral("Serializd");
    case ShellService::betaseries:
        return QStringLiteral("BetaSeries");
    case ShellService::none:
        break;
    }
    return QStringLiteral("Watchlist");
}

bool looksLikeSimklEpisodeProgress(const MediaItem &item) {
    // Built once and reused. The pattern is not anchored, so the count may sit inside a longer
    // subtitle, as in "Season 1, 12 / 24 EPS".
    static const QRegularExpression episodeCount(QStringLiteral("\\d+\\s*/\\s*\\d+\\s*eps"),
                                                 QRegularExpression::CaseInsensitiveOption);
    if (item.subtitle && episodeCount.match(item.subtitle->trimmed()).hasMatch())
        return true;
    // Both bounds are exclusive, so a series at exactly 0.02 or 0.99 does not count as in
    // progress.
    return mediaItemHasTag(item, "simkl-watching") && item.kind == MediaKind::series && item.progress > 0.02 &&
           item.progress < 0.99;
}

} // namespace kivo
