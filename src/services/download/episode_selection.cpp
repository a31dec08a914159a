/*
 * Picks episodes by their position in the series rather than by arithmetic on their numbers. For
 * neighbours, the seasons are joined into one list, the wanted episode is found in it, and what
 * lies beside it is cut out, so gaps in the numbering and season borders need no special handling.
 * newEpisodeIds stands apart and compares two id lists.
 */
#include "services/download/episode_selection.h"

#include <QSet>

namespace kivo {

namespace {

qsizetype positionOf(const QList<SeriesEpisode> &all, std::int64_t season, std::int64_t episode) {
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].seasonNumber == season && all[i].episodeNumber == episode)
            return i;
    return -1;
}

} // namespace

QList<SeriesEpisode> flattenedEpisodes(const SeriesInfo &info) {
    QList<SeriesEpisode> out;
    for (const SeriesSeason &season : info.seasons)
        out.append(season.episodes);
    return out;
}

QList<SeriesEpisode> episodesBefore(const SeriesInfo &info, std::int64_t seasonNumber, std::int64_t episodeNumber) {
    const QList<SeriesEpisode> all = flattenedEpisodes(info);
    const qsizetype at = positionOf(all, seasonNumber, episodeNumber);
    // Covers both no match (-1) and the very first episode (0), which has nothing before it.
    if (at <= 0)
        return {};
    return {all[at - 1]};
}

QList<SeriesEpisode> episodesAfter(const SeriesInfo &info, std::int64_t seasonNumber, std::int64_t episodeNumber,
                                   int count) {
    // Needed because mid() takes a length of -1 as everything to the end.
    if (count <= 0)
        return {};
    const QList<SeriesEpisode> all = flattenedEpisodes(info);
    const qsizetype at = positionOf(all, seasonNumber, episodeNumber);
    if (at < 0)
        return {};
    return all.mid(at + 1, count);
}

QList<SeriesEpisode> remainingInSeason(const SeriesInfo &info, std::int64_t seasonNumber,
                                       std::optional<std::int64_t> fromEpisodeNum) {
    for (const SeriesSeason &season : info.seasons) {
        if (season.seasonNumber != seasonNumber)
            continue;
        if (fromEpisodeNum) {
            for (qsizetype i = 0; i < season.episodes.size(); ++i)
                if (season.episodes[i].episodeNumber == *fromEpisodeNum)
                    return season.episodes.mid(i);
        }
        return season.episodes;
    }
    return {};
}

QStringList newEpisodeIds(const QStringList &currentIds, const QStringList &previousIds) {
    if (previousIds.isEmpty())
        return {};
    // The set is only for lookup; the loop runs over currentIds, so its order and any duplicates
    // carry over.
    const QSet<QString> seen(previousIds.begin(), previousIds.end());
    QStringList out;
    for (const QString &id : currentIds)
        if (!seen.contains(id))
            out.append(id);
    return out;
}

} // namespace kivo
