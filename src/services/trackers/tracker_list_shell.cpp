#include "services/trackers/tracker_list_shell.h"

#include "models/media_item.h"

namespace kivo {

namespace {

enum class ShellService { none, simkl, trakt, plex, letterboxd, serializd, betaseries };

bool hasTag(const MediaItem &item, const char *tag) { return item.tags.contains(QLatin1String(tag)); }
bool idStarts(const MediaItem &item, const char *prefix) { return item.id.startsWith(QLatin1String(prefix)); }

bool isPlexServerItem(const MediaItem &item) {
    return item.origin == MediaOrigin::plex && item.serverItemId && !item.serverItemId->trimmed().isEmpty() &&
           item.sourceId && !item.sourceId->trimmed().isEmpty();
}

// Tags and id prefixes of the tracker shelves; a plan-to-watch, Trakt or
// Plex watchlist mark wins over a SIMKL watching mark.
ShellService shellService(const MediaItem &item) {
    if (hasTag(item, "simkl-plantowatch") || idStarts(item, "simkl-plan:"))
        return ShellService::simkl;
    if (hasTag(item, "trakt-watchlist") || idStarts(item, "trakt:"))
        return ShellService::trakt;
    if ((hasTag(item, "plex-watchlist") || idStarts(item, "plex-watchlist:")) && !isPlexServerItem(item))
        return ShellService::plex;
    if (hasTag(item, "letterboxd-watchlist") || idStarts(item, "letterboxd:"))
        return ShellService::letterboxd;
    if (hasTag(item, "serializd-watching") || hasTag(item, "serializd-watchlist") || idStarts(item, "serializd:"))
        return ShellService::serializd;
    if (hasTag(item, "betaseries-watching") || hasTag(item, "betaseries-plan") || idStarts(item, "betaseries:") ||
        idStarts(item, "betaseries-plan:"))
        return ShellService::betaseries;
    if (hasTag(item, "simkl-watching") || idStarts(item, "simkl:"))
        return ShellService::simkl;
    return ShellService::none;
}

} // namespace

bool isTrackerListShell(const MediaItem &item) {
    if (!item.playUrl.trimmed().isEmpty())
        return false;
    return shellService(item) != ShellService::none;
}

QString trackerShellSourceLabel(const MediaItem &item) {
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

} // namespace kivo
