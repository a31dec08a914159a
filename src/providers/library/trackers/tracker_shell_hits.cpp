/*
 * Decides which search hit may replace a tracker placeholder. bestHit first drops hits of the
 * wrong kind or with contradicting ids, then lets a match index built from the rest choose, and
 * falls back to the first one sharing an id or title. An id that is absent, blank or not positive
 * counts as unknown, so it neither proves nor rules out a match.
 */
#include "providers/library/trackers/tracker_shell_hits.h"

#include "services/trackers/simkl_match_index.h"
#include "services/trackers/tracker_list_shell.h"

namespace kivo::tracker_shell_hits {

namespace {

QString hitTextId(const std::optional<QString> &id) {
    return id ? id->trimmed() : QString();
}

template <typename T> bool hitIdsDiffer(const std::optional<T> &a, const std::optional<T> &b) {
    // 5 against 7 differs; 5 against 0 does not, since 0 is no known id.
    return a && b && *a > 0 && *b > 0 && *a != *b;
}

template <typename T> bool hitIdsSame(const std::optional<T> &a, const std::optional<T> &b) {
    return a && b && *a > 0 && *a == *b;
}

bool hitTextIdsDiffer(const std::optional<QString> &a, const std::optional<QString> &b) {
    const QString x = hitTextId(a);
    const QString y = hitTextId(b);
    // Case and outer spaces are ignored, so " TT12 " and "tt12" do not differ.
    return !x.isEmpty() && !y.isEmpty() && x.compare(y, Qt::CaseInsensitive) != 0;
}

bool hitTextIdsSame(const std::optional<QString> &a, const std::optional<QString> &b) {
    const QString x = hitTextId(a);
    // Testing one side for emptiness is enough, because an empty other side cannot equal it.
    return !x.isEmpty() && x.compare(hitTextId(b), Qt::CaseInsensitive) == 0;
}

SimklIds simklIdsOfShell(const MediaItem &item) {
    SimklIds ids;
    ids.simkl = item.simklId;
    ids.tmdb = item.tmdbId;
    ids.imdb = item.imdbId;
    ids.tvdb = item.tvdbId;
    ids.anilist = item.anilistId;
    return ids;
}

} // namespace

bool idsContradict(const MediaItem &shell, const MediaItem &hit) {
    // One differing id rules the hit out, even when another id agrees.
    return hitTextIdsDiffer(shell.simklId, hit.simklId) || hitIdsDiffer(shell.tmdbId, hit.tmdbId) ||
           hitTextIdsDiffer(shell.imdbId, hit.imdbId) || hitIdsDiffer(shell.tvdbId, hit.tvdbId) ||
           hitIdsDiffer(shell.anilistId, hit.anilistId);
}

bool sharesAnId(const MediaItem &shell, const MediaItem &hit) {
    return hitTextIdsSame(shell.simklId, hit.simklId) || hitIdsSame(shell.tmdbId, hit.tmdbId) ||
           hitTextIdsSame(shell.imdbId, hit.imdbId) || hitIdsSame(shell.tvdbId, hit.tvdbId) ||
           hitIdsSame(shell.anilistId, hit.anilistId);
}

bool sameTitle(const MediaItem &shell, const MediaItem &hit) {
    const QString a = SimklMatchIndex::normTitle(shell.title);
    // Two titles that both normalise to nothing are not treated as equal.
    return !a.isEmpty() && a == SimklMatchIndex::normTitle(hit.title);
}

bool rightKind(const MediaItem &shell, const MediaItem &hit) {
    // Films and other non-series kinds are not told apart here.
    return hit.kind != MediaKind::live && !hit.isEpisode() && !isTrackerListShell(hit) &&
           (hit.kind == MediaKind::series) == (shell.kind == MediaKind::series);
}

bool acceptsMatch(const MediaItem &shell, const MediaItem &hit) {
    return rightKind(shell, hit) && !idsContradict(shell, hit);
}

std::optional<MediaItem> fallbackHit(const MediaItem &shell, const std::vector<MediaItem> &hits) {
    for (const MediaItem &hit : hits)
        if (rightKind(shell, hit) && !idsContradict(shell, hit) &&
            (sharesAnId(shell, hit) || sameTitle(shell, hit)))
            return hit;
    return std::nullopt;
}

std::optional<MediaItem> bestHit(const MediaItem &shell, const std::vector<MediaItem> &hits) {
    std::vector<MediaItem> fitting;
    for (const MediaItem &hit : hits)
        if (acceptsMatch(shell, hit))
            fitting.push_back(hit);
    if (fitting.empty())
        return std::nullopt;
    // Built from the fitting hits only, so the index cannot choose one that was rejected.
    const SimklMatchIndex index(fitting);
    if (std::optional<MediaItem> matched = index.match(simklIdsOfShell(shell), shell.title, shell.year))
        return matched;
    return fallbackHit(shell, fitting);
}

} // namespace kivo::tracker_shell_hits
