#include "providers/library/trackers/tracker_shell_hits.h"

#include "services/trackers/simkl_match_index.h"

namespace kivo::tracker_shell_hits {

namespace {

QString textId(const std::optional<QString> &id) {
    return id ? id->trimmed() : QString();
}

template <typename T> bool bothDiffer(const std::optional<T> &a, const std::optional<T> &b) {
    return a && b && *a > 0 && *b > 0 && *a != *b;
}

template <typename T> bool bothSame(const std::optional<T> &a, const std::optional<T> &b) {
    return a && b && *a > 0 && *a == *b;
}

bool textsDiffer(const std::optional<QString> &a, const std::optional<QString> &b) {
    const QString x = textId(a);
    const QString y = textId(b);
    return !x.isEmpty() && !y.isEmpty() && x.compare(y, Qt::CaseInsensitive) != 0;
}

bool textsSame(const std::optional<QString> &a, const std::optional<QString> &b) {
    const QString x = textId(a);
    return !x.isEmpty() && x.compare(textId(b), Qt::CaseInsensitive) == 0;
}

SimklIds idsOf(const MediaItem &item) {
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
    return textsDiffer(shell.simklId, hit.simklId) || bothDiffer(shell.tmdbId, hit.tmdbId) ||
           textsDiffer(shell.imdbId, hit.imdbId) || bothDiffer(shell.tvdbId, hit.tvdbId) ||
           bothDiffer(shell.anilistId, hit.anilistId);
}

bool sharesAnId(const MediaItem &shell, const MediaItem &hit) {
    return textsSame(shell.simklId, hit.simklId) || bothSame(shell.tmdbId, hit.tmdbId) ||
           textsSame(shell.imdbId, hit.imdbId) || bothSame(shell.tvdbId, hit.tvdbId) ||
           bothSame(shell.anilistId, hit.anilistId);
}

bool sameTitle(const MediaItem &shell, const MediaItem &hit) {
    const QString a = SimklMatchIndex::normTitle(shell.title);
    return !a.isEmpty() && a == SimklMatchIndex::normTitle(hit.title);
}

bool rightKind(const MediaItem &shell, const MediaItem &hit) {
    return hit.kind != MediaKind::live && !hit.isEpisode() &&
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
    if (hits.empty())
        return std::nullopt;
    const SimklMatchIndex index(hits);
    if (std::optional<MediaItem> matched = index.match(idsOf(shell), shell.title, shell.year))
        if (acceptsMatch(shell, *matched))
            return matched;
    return fallbackHit(shell, hits);
}

} // namespace kivo::tracker_shell_hits
